#include "windows/FrameWatcher.h"

#include <QCoreApplication>
#include <QGuiApplication>

#if defined(SONARIX_HAVE_XCB)
#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QPointer>
#include <QWidget>
#include <cstdlib>
#include <cstring>
#endif

namespace sonarix {

namespace {

#if defined(SONARIX_HAVE_XCB)
// Sees the X events before Qt handles them; the window's event is posted, so
// it arrives after Qt has marked the window's frame margins as stale.
class XcbFrameFilter final : public QAbstractNativeEventFilter {
 public:
  void SetFrameExtents(xcb_atom_t frameExtents) { frameExtents_ = frameExtents; }

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* /*result*/) override {
    if (eventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    xcb_window_t window = XCB_NONE;
    switch (event->response_type & ~0x80) {
      case XCB_PROPERTY_NOTIFY: {
        const auto* property = static_cast<const xcb_property_notify_event_t*>(message);
        if (property->atom == frameExtents_) window = property->window;
        break;
      }
      case XCB_REPARENT_NOTIFY:
        window = static_cast<const xcb_reparent_notify_event_t*>(message)->window;
        break;
      case XCB_CONFIGURE_NOTIFY:  // Qt reads the frame afresh only after one of these
        window = static_cast<const xcb_configure_notify_event_t*>(message)->window;
        break;
      default:
        break;
    }
    if (window == XCB_NONE) return false;
    if (QWidget* widget = QWidget::find(static_cast<WId>(window)); widget != nullptr && widget->isWindow())
      QCoreApplication::postEvent(widget, new QEvent(FrameWatcher::FrameChanged()));
    return false;
  }

 private:
  xcb_atom_t frameExtents_ = XCB_NONE;
};

void InstallXcbFilter() {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (x11 == nullptr || x11->connection() == nullptr) return;
  xcb_connection_t* connection = x11->connection();
  static constexpr char kName[] = "_NET_FRAME_EXTENTS";
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, sizeof kName - 1, kName), nullptr);
  if (reply == nullptr) return;
  const xcb_atom_t atom = reply->atom;
  std::free(reply);
  // Outlives every application object: an application owns no filter.
  static XcbFrameFilter filter;
  filter.SetFrameExtents(atom);
  QCoreApplication::instance()->installNativeEventFilter(&filter);
}
#endif

}  // namespace

void FrameWatcher::Install() {
#if defined(SONARIX_HAVE_XCB)
  // Once for each application object (tests may make more than one).
  static QPointer<QCoreApplication> installedOn;
  if (qGuiApp == nullptr || installedOn == QCoreApplication::instance()) return;
  installedOn = QCoreApplication::instance();
  if (QGuiApplication::platformName() == QLatin1String("xcb")) InstallXcbFilter();
#endif
}

QEvent::Type FrameWatcher::FrameChanged() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

}  // namespace sonarix
