#include "TrayWatcher.h"

#include <QGuiApplication>
#include <QSystemTrayIcon>

// Built with xcb on X11 desktops (Linux, the BSDs), where the session bus is too.
#ifdef SONARIX_HAVE_XCB
#define SONARIX_FREEDESKTOP_TRAY 1
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdlib>
#endif

namespace sonarix {

#ifdef SONARIX_FREEDESKTOP_TRAY
namespace {

const QString WatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString WatcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString WatcherInterface = QStringLiteral("org.kde.StatusNotifierWatcher");

QDBusMessage hostRegisteredQuery() {
  QDBusMessage query = QDBusMessage::createMethodCall(
      WatcherService, WatcherPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  query << WatcherInterface << QStringLiteral("IsStatusNotifierHostRegistered");
  return query;
}

bool hostRegisteredIn(const QDBusMessage& reply) {
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
  return reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
}

// Waits for the answer: for the program's first window, and as Qt asks once.
bool hostRegisteredNow() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  return bus.interface()->isServiceRegistered(WatcherService) &&
         hostRegisteredIn(bus.call(hostRegisteredQuery(), QDBus::Block, 5000));
}

xcb_connection_t* xConnection() {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 != nullptr ? x11->connection() : nullptr;
}

// The screen Qt opened: the number after the dot of DISPLAY (":0.1"), else 0.
int screenNumber() {
  const QByteArray display = qgetenv("DISPLAY");
  const qsizetype colon = display.lastIndexOf(':');
  const qsizetype dot = display.indexOf('.', colon < 0 ? 0 : colon);
  return dot < 0 ? 0 : std::atoi(display.constData() + dot + 1);
}

xcb_atom_t intern(xcb_connection_t* connection, const QByteArray& name) {
  const xcb_intern_atom_cookie_t cookie =
      xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.constData());
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
  const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
  std::free(reply);
  return atom;
}

xcb_window_t rootWindow(xcb_connection_t* connection, int screen) {
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
  for (int i = 0; i < screen && it.rem > 0; ++i) xcb_screen_next(&it);
  return it.rem > 0 ? it.data->root : xcb_window_t(XCB_WINDOW_NONE);
}

}  // namespace
#endif

TrayWatcher::TrayWatcher(QObject* parent) : QObject(parent) {
#ifdef SONARIX_FREEDESKTOP_TRAY
  const QString platform = QGuiApplication::platformName();
  if (platform == QLatin1String("xcb") || platform == QLatin1String("wayland")) {
    watchStatusNotifierHosts();
    // XEmbed is X11's; on Wayland Qt has only StatusNotifierItem.
    if (platform == QLatin1String("xcb")) watchXEmbedTray();
    // The program's icon is made at once: Qt has just been told the same.
    if (countedPresent()) counted_ = statusNotifierHost_ ? Kinds::StatusNotifierItem : Kinds::XEmbed;
    return;
  }
#endif
  askQt_ = true;
}

TrayWatcher::~TrayWatcher() {
  if (managerAtom_ != 0) qGuiApp->removeNativeEventFilter(this);
}

bool TrayWatcher::isTrayPresent() const {
  if (askQt_) return QSystemTrayIcon::isSystemTrayAvailable();
  return countedPresent();
}

bool TrayWatcher::countedPresent() const {
  switch (counted_) {
    case Kinds::StatusNotifierItem:
      return statusNotifierHost_;
    case Kinds::XEmbed:
      return xembedTray_;
    case Kinds::Any:
    default:
      return statusNotifierHost_ || xembedTray_;
  }
}

void TrayWatcher::set(bool& flag, bool present) {
  const bool before = countedPresent();
  flag = present;
  const bool after = countedPresent();
  if (after && !before) {
    settleKind();
    Q_EMIT appeared();
  }
  if (before && !after) Q_EMIT vanished();
}

void TrayWatcher::settleKind() {
#ifdef SONARIX_FREEDESKTOP_TRAY
  if (counted_ != Kinds::Any) return;
  // Qt asks the bus whether a host is registered when the icon is made, just
  // after this: asked now, the answer is Qt's, also while the host's signal is
  // still on its way (XFCE's panel brings both kinds at once).
  if (!statusNotifierHost_ && busWatcher_ != nullptr) statusNotifierHost_ = hostRegisteredNow();
  counted_ = statusNotifierHost_ ? Kinds::StatusNotifierItem : Kinds::XEmbed;
#endif
}

void TrayWatcher::watchStatusNotifierHosts() {
#ifdef SONARIX_FREEDESKTOP_TRAY
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  // A panel comes with its watcher (xfce4-panel, lxqt-panel, waybar) and
  // registers its host with it a moment later; Qt registers an item only once
  // a host is there.
  busWatcher_ = new QDBusServiceWatcher(
      WatcherService, bus, QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration,
      this);
  connect(busWatcher_, &QDBusServiceWatcher::serviceRegistered, this, &TrayWatcher::askForStatusNotifierHost);
  // With the watcher its hosts are gone (a panel that ends takes both along).
  connect(busWatcher_, &QDBusServiceWatcher::serviceUnregistered, this,
          [this] { set(statusNotifierHost_, false); });
  bus.connect(WatcherService, WatcherPath, WatcherInterface, QStringLiteral("StatusNotifierHostRegistered"), this,
              SLOT(statusNotifierHostRegistered()));
  // A watcher of its own (KDE's) outlives the panels, its hosts: it tells of
  // one that leaves, or its property changes (XFCE's).
  bus.connect(WatcherService, WatcherPath, WatcherInterface, QStringLiteral("StatusNotifierHostUnregistered"), this,
              SLOT(statusNotifierHostsChanged()));
  bus.connect(WatcherService, WatcherPath, QStringLiteral("org.freedesktop.DBus.Properties"),
              QStringLiteral("PropertiesChanged"), this,
              SLOT(statusNotifierPropertiesChanged(QString, QVariantMap, QStringList)));
  statusNotifierHost_ = hostRegisteredNow();
#endif
}

void TrayWatcher::askForStatusNotifierHost() {
#ifdef SONARIX_FREEDESKTOP_TRAY
  auto* pending = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(hostRegisteredQuery()), this);
  connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
    call->deleteLater();
    set(statusNotifierHost_, hostRegisteredIn(call->reply()));
  });
#endif
}

void TrayWatcher::statusNotifierHostRegistered() { set(statusNotifierHost_, true); }

void TrayWatcher::statusNotifierHostsChanged() { askForStatusNotifierHost(); }

void TrayWatcher::statusNotifierPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                                  const QStringList& invalidated) {
  // Items coming and going change the watcher's properties too.
  const QString property = QStringLiteral("IsStatusNotifierHostRegistered");
  if (interface == WatcherInterface && (changed.contains(property) || invalidated.contains(property)))
    askForStatusNotifierHost();
}

void TrayWatcher::watchXEmbedTray() {
#ifdef SONARIX_FREEDESKTOP_TRAY
  xcb_connection_t* connection = xConnection();
  if (connection == nullptr) return;
  const int screen = screenNumber();
  const xcb_window_t root = rootWindow(connection, screen);
  if (root == XCB_WINDOW_NONE) return;
  selectionAtom_ = intern(connection, "_NET_SYSTEM_TRAY_S" + QByteArray::number(screen));
  managerAtom_ = intern(connection, "MANAGER");
  if (selectionAtom_ == XCB_ATOM_NONE || managerAtom_ == XCB_ATOM_NONE) {
    managerAtom_ = 0;
    return;
  }
  // A tray that takes the selection tells the root window's clients that ask
  // for its structure events (the XEmbed system tray protocol): the mask Qt
  // set is kept, this one added.
  xcb_get_window_attributes_reply_t* attributes =
      xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, root), nullptr);
  const std::uint32_t mask =
      (attributes != nullptr ? attributes->your_event_mask : 0) | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  std::free(attributes);
  xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
  // Its going, however it ends (its window destroyed, killed), is told by
  // the XFixes extension, which Qt's own X connection has set up.
  const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(connection, &xcb_xfixes_id);
  if (xfixes != nullptr && xfixes->present != 0) {
    xfixesEvent_ = xfixes->first_event;
    xcb_xfixes_select_selection_input(connection, root, selectionAtom_,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
  }
  qGuiApp->installNativeEventFilter(this);

  xcb_get_selection_owner_reply_t* owner =
      xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selectionAtom_), nullptr);
  xembedTray_ = owner != nullptr && owner->owner != XCB_WINDOW_NONE;
  std::free(owner);
#endif
}

bool TrayWatcher::nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) {
  Q_UNUSED(result);
#ifdef SONARIX_FREEDESKTOP_TRAY
  if (managerAtom_ == 0 || eventType != "xcb_generic_event_t") return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  const std::uint8_t type = event->response_type & 0x7f;
  if (xfixesEvent_ != 0 && type == xfixesEvent_ + XCB_XFIXES_SELECTION_NOTIFY) {
    const auto* notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event);
    // A new owner announces itself (below); an owner that goes leaves none.
    if (notify->selection == selectionAtom_ && notify->owner == XCB_WINDOW_NONE) set(xembedTray_, false);
    return false;
  }
  if (type != XCB_CLIENT_MESSAGE) return false;
  const auto* client = reinterpret_cast<const xcb_client_message_event_t*>(event);
  // A tray that takes over from another announces itself too: Qt docks its
  // icon there by itself, and the program need not hear of it twice.
  if (client->type == managerAtom_ && client->format == 32 && client->data.data32[1] == selectionAtom_)
    set(xembedTray_, true);
#else
  Q_UNUSED(eventType);
  Q_UNUSED(message);
#endif
  return false;
}

}  // namespace sonarix
