#pragma once

#include <QObject>

#include <memory>

namespace sonarix {

/// Watches one kind of notification area a desktop may have, by the
/// notifications of the session bus or of the X server, never asking again by
/// itself.
class TrayHostWatch : public QObject {
  Q_OBJECT

 public:
  TrayHostWatch() = default;
  ~TrayHostWatch() override = default;
  TrayHostWatch(const TrayHostWatch&) = delete;
  TrayHostWatch& operator=(const TrayHostWatch&) = delete;

  /// Asks now whether such a notification area is there, and waits for the answer.
  virtual bool isPresentNow() = 0;

 Q_SIGNALS:
  /// Tells that the bus or the X server said such a notification area is there, or
  /// that none is left; it may tell the same again. It is emitted while their event
  /// is handled.
  void told(bool present);
};

/// Watches the StatusNotifierItem hosts, registered with the StatusNotifierWatcher on
/// the session bus, where Qt's tray icons may go over the bus (the xcb and wayland
/// platforms); returns null elsewhere. Without a session bus it tells of none.
std::unique_ptr<TrayHostWatch> watchStatusNotifierHosts();

/// Watches the XEmbed tray, the owner of the tray manager selection of the screen Qt
/// opened, on the xcb platform; returns null elsewhere, and where the X server cannot
/// say.
std::unique_ptr<TrayHostWatch> watchXEmbedTray();

}  // namespace sonarix
