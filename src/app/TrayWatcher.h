#pragma once

#include <QObject>

#include <memory>

#include "TrayHostWatch.h"

namespace sonarix {

/// Tells whether the desktop has a notification area, when one appears and
/// when it goes: a StatusNotifierItem host (the StatusNotifierWatcher on the
/// session bus with a host registered with it) or, on X11, an XEmbed tray (the
/// owner of the tray manager selection), each watched by its TrayHostWatch. It
/// waits for the bus's and the X server's own notifications, never asks again
/// by itself.
///
/// It asks neither QSystemTrayIcon::isSystemTrayAvailable() nor makes a tray
/// icon: Qt 6.4 decides once per process, the first time either is done,
/// whether tray icons go over D-Bus (StatusNotifierItem) or XEmbed, so asked
/// before a StatusNotifierItem host is up it would never register an item.
/// The program makes its icon as soon as a notification area is there, so
/// from the first one on only that kind counts: the other kind could not show
/// the icon.
class TrayWatcher final : public QObject {
  Q_OBJECT

 public:
  explicit TrayWatcher(QObject* parent = nullptr);
  ~TrayWatcher() override;
  TrayWatcher(const TrayWatcher&) = delete;
  TrayWatcher& operator=(const TrayWatcher&) = delete;

  /// Whether a notification area is known to be there.
  bool isTrayPresent() const;

 Q_SIGNALS:
  /// A notification area came up, where none was before (a panel started or
  /// restarted). Emitted while the bus's or the X server's event is handled:
  /// connect to it queued.
  void appeared();
  /// The notification area went away (its panel ended) and none is left.
  /// Emitted as appeared() is.
  void vanished();

 private:
  /// Names the kinds of notification area that count.
  enum class Kinds { Any, StatusNotifierItem, XEmbed };

  /// Sets `flag` (one of the two below) and tells of what that changes.
  void set(bool& flag, bool present);
  bool countedPresent() const;
  /// Settles, at the first notification area, that only its kind counts from then on.
  void settleKind();

  /// Whether to ask Qt, which tells all by itself where neither kind is watched
  /// (Windows, macOS).
  bool askQt_ = false;
  bool statusNotifierHost_ = false;
  bool xembedTray_ = false;
  Kinds counted_ = Kinds::Any;
  std::unique_ptr<TrayHostWatch> statusNotifierHosts_;
  std::unique_ptr<TrayHostWatch> xembedTrays_;
};

}  // namespace sonarix
