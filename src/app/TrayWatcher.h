#pragma once

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QObject>

#include <cstdint>
#include <memory>

class QDBusPendingCallWatcher;
class QDBusServiceWatcher;

namespace sonarix {

/// Tells whether the desktop has a notification area and when one appears:
/// a StatusNotifierItem host (the StatusNotifierWatcher on the session bus
/// with a host registered with it) or, on X11, an XEmbed tray (the owner of
/// the tray manager selection). It waits for the bus's and the X server's own
/// notifications, never asks again by itself.
///
/// It asks neither QSystemTrayIcon::isSystemTrayAvailable() nor makes a tray
/// icon: Qt 6.4 decides once per process, the first time either is done,
/// whether tray icons go over D-Bus (StatusNotifierItem) or XEmbed, so asked
/// before a StatusNotifierItem host is up it would never register an item.
class TrayWatcher final : public QObject, public QAbstractNativeEventFilter {
  Q_OBJECT

 public:
  explicit TrayWatcher(QObject* parent = nullptr);
  ~TrayWatcher() override;
  TrayWatcher(const TrayWatcher&) = delete;
  TrayWatcher& operator=(const TrayWatcher&) = delete;

  /// True while a notification area is known to be there.
  bool isTrayPresent() const;

 Q_SIGNALS:
  /// A notification area came up, where none or another was before (a panel
  /// started or restarted).
  void appeared();

 protected:
  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

 private Q_SLOTS:
  void statusNotifierHostRegistered();

 private:
  void watchStatusNotifierHosts();
  void askForStatusNotifierHost();
  void setStatusNotifierHost(bool present);
  void watchXEmbedTray();

  /// Qt tells all by itself on other platforms (Windows, macOS).
  bool askQt_ = false;
  bool statusNotifierHost_ = false;
  bool xembedTray_ = false;
  QDBusServiceWatcher* busWatcher_ = nullptr;
  std::uint32_t managerAtom_ = 0;
  std::uint32_t selectionAtom_ = 0;
};

}  // namespace sonarix
