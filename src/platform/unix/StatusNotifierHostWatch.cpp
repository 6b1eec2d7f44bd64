#include "unix/StatusNotifierHostWatch.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>

namespace sonarix {

namespace {

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString kWatcherInterface = QStringLiteral("org.kde.StatusNotifierWatcher");

QDBusMessage hostRegisteredQuery() {
  QDBusMessage query = QDBusMessage::createMethodCall(
      kWatcherService, kWatcherPath, QStringLiteral("org.freedesktop.DBus.Properties"),
      QStringLiteral("Get"));
  query << kWatcherInterface << QStringLiteral("IsStatusNotifierHostRegistered");
  return query;
}

bool hostRegisteredIn(const QDBusMessage& reply) {
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
  return reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
}

}  // namespace

StatusNotifierHostWatch::StatusNotifierHostWatch() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  connected_ = true;
  // A panel comes with its watcher (xfce4-panel, lxqt-panel, waybar) and
  // registers its host with it a moment later; Qt registers an item only once
  // a host is there.
  auto* busWatcher = new QDBusServiceWatcher(
      kWatcherService, bus,
      QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration,
      this);
  connect(busWatcher, &QDBusServiceWatcher::serviceRegistered, this,
          &StatusNotifierHostWatch::askForHost);
  // With the watcher its hosts are gone (a panel that ends takes both along).
  connect(busWatcher, &QDBusServiceWatcher::serviceUnregistered, this,
          [this] { Q_EMIT told(false); });
  bus.connect(kWatcherService, kWatcherPath, kWatcherInterface,
              QStringLiteral("StatusNotifierHostRegistered"), this, SLOT(hostRegistered()));
  // A watcher of its own (KDE's) outlives the panels, its hosts: it tells of
  // one that leaves, or its property changes (XFCE's).
  bus.connect(kWatcherService, kWatcherPath, kWatcherInterface,
              QStringLiteral("StatusNotifierHostUnregistered"), this, SLOT(hostsChanged()));
  bus.connect(kWatcherService, kWatcherPath, QStringLiteral("org.freedesktop.DBus.Properties"),
              QStringLiteral("PropertiesChanged"), this,
              SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
}

// Waits for the answer: the program asks for its first window only, and Qt asks once too.
bool StatusNotifierHostWatch::isPresentNow() {
  if (!connected_) return false;
  QDBusConnection bus = QDBusConnection::sessionBus();
  return bus.interface()->isServiceRegistered(kWatcherService) &&
         hostRegisteredIn(bus.call(hostRegisteredQuery(), QDBus::Block, 5000));
}

void StatusNotifierHostWatch::askForHost() {
  auto* pending = new QDBusPendingCallWatcher(
      QDBusConnection::sessionBus().asyncCall(hostRegisteredQuery()), this);
  connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
    call->deleteLater();
    Q_EMIT told(hostRegisteredIn(call->reply()));
  });
}

void StatusNotifierHostWatch::hostRegistered() {
  Q_EMIT told(true);
}

void StatusNotifierHostWatch::hostsChanged() {
  askForHost();
}

void StatusNotifierHostWatch::propertiesChanged(const QString& interface,
                                                const QVariantMap& changed,
                                                const QStringList& invalidated) {
  // Items coming and going change the watcher's properties too.
  const QString property = QStringLiteral("IsStatusNotifierHostRegistered");
  if (interface == kWatcherInterface &&
      (changed.contains(property) || invalidated.contains(property)))
    askForHost();
}

std::unique_ptr<TrayHostWatch> watchStatusNotifierHosts() {
  const QString platform = QGuiApplication::platformName();
  if (platform != QLatin1String("xcb") && platform != QLatin1String("wayland")) return nullptr;
  return std::make_unique<StatusNotifierHostWatch>();
}

}  // namespace sonarix
