#include "FrameWatcher.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>

#if defined(SONARIX_HAVE_XCB)
#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <cstdlib>
#include <cstring>
#include <memory>
#endif

namespace sonarix {

namespace {

// The application whose X events are watched.
QPointer<QCoreApplication>& watchedApplication() {
  static QPointer<QCoreApplication> application;
  return application;
}

// Every frameChanged() event is one of these.
class FrameEvent final : public QEvent {
 public:
  explicit FrameEvent(std::optional<QPoint> reported)
      : QEvent(FrameWatcher::frameChanged()), reported_(reported) {}
  const std::optional<QPoint>& reported() const { return reported_; }

 private:
  std::optional<QPoint> reported_;
};

#if defined(SONARIX_HAVE_XCB)
template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

xcb_connection_t* xcbConnection() {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 != nullptr ? x11->connection() : nullptr;
}

xcb_atom_t frameExtentsAtom = XCB_NONE;

// Sees the X events before Qt handles them; the window's event is posted, so
// it arrives after Qt has marked the window's frame margins as stale.
class XcbFrameFilter final : public QAbstractNativeEventFilter {
 public:
  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* /*result*/) override {
    if (eventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    xcb_window_t window = XCB_NONE;
    std::optional<QPoint> reported;
    switch (event->response_type & ~0x80) {
      case XCB_PROPERTY_NOTIFY: {
        const auto* property = static_cast<const xcb_property_notify_event_t*>(message);
        if (property->atom == frameExtentsAtom) window = property->window;
        break;
      }
      case XCB_REPARENT_NOTIFY:
        window = static_cast<const xcb_reparent_notify_event_t*>(message)->window;
        break;
      case XCB_CONFIGURE_NOTIFY: {  // Qt reads the frame afresh only after one of these
        const auto* configure = static_cast<const xcb_configure_notify_event_t*>(message);
        window = configure->window;
        // The window manager tells each move of a framed window with a
        // ConfigureNotify of its own, which gives the place on the screen.
        if ((event->response_type & 0x80) != 0 && configure->event == configure->window)
          reported = QPoint(configure->x + configure->border_width, configure->y + configure->border_width);
        break;
      }
      default:
        break;
    }
    if (window == XCB_NONE) return false;
    if (QWidget* widget = QWidget::find(static_cast<WId>(window)); widget != nullptr && widget->isWindow())
      QCoreApplication::postEvent(widget, new FrameEvent(reported));
    return false;
  }
};

bool installXcbFilter() {
  xcb_connection_t* connection = xcbConnection();
  if (connection == nullptr) return false;
  static constexpr char kName[] = "_NET_FRAME_EXTENTS";
  Reply<xcb_intern_atom_reply_t> reply(
      xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof kName - 1, kName), nullptr),
      &std::free);
  if (!reply) return false;
  frameExtentsAtom = reply->atom;
  // Outlives every application object: an application owns no filter.
  static XcbFrameFilter filter;
  QCoreApplication::instance()->installNativeEventFilter(&filter);
  // Qt merges the ConfigureNotify events of a window that wait together into
  // the last, before any filter sees them; a program that lags behind would
  // then miss the window manager's report of the window at the corner when a
  // report of the user's drag follows it. The merging is Qt's high-frequency
  // event compression, which also merges mouse moves: unneeded here.
  QCoreApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, false);
  return true;
}

// The frame a window manager that draws it around the window without a window
// of its own announces (left, right, top, bottom).
std::optional<QMargins> announcedExtents(xcb_connection_t* c, xcb_window_t window) {
  Reply<xcb_get_property_reply_t> reply(
      xcb_get_property_reply(
          c, xcb_get_property(c, 0, window, frameExtentsAtom, XCB_ATOM_CARDINAL, 0, 4), nullptr),
      &std::free);
  if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) != 16) return std::nullopt;
  const auto* value = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
  return QMargins(static_cast<int>(value[0]), static_cast<int>(value[2]), static_cast<int>(value[1]),
                  static_cast<int>(value[3]));
}

std::optional<FrameWatcher::Frame> xcbFrameOf(xcb_window_t client) {
  xcb_connection_t* c = xcbConnection();
  if (c == nullptr) return std::nullopt;
  // The frame is the child of the root that holds the window.
  xcb_window_t top = client;
  xcb_window_t root = XCB_NONE;
  for (;;) {
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, top), nullptr), &std::free);
    if (!tree) return std::nullopt;
    root = tree->root;
    if (tree->parent == tree->root || tree->parent == XCB_NONE) break;
    top = tree->parent;
  }
  Reply<xcb_get_geometry_reply_t> own(xcb_get_geometry_reply(c, xcb_get_geometry(c, client), nullptr),
                                      &std::free);
  Reply<xcb_translate_coordinates_reply_t> onScreen(
      xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, client, root, 0, 0), nullptr),
      &std::free);
  if (!own || !onScreen) return std::nullopt;
  const QRect clientRect(onScreen->dst_x, onScreen->dst_y, own->width, own->height);
  if (top == client) {
    if (const auto extents = announcedExtents(c, client)) return FrameWatcher::Frame{clientRect, *extents};
    return std::nullopt;  // not framed yet
  }
  Reply<xcb_get_geometry_reply_t> frame(xcb_get_geometry_reply(c, xcb_get_geometry(c, top), nullptr),
                                        &std::free);
  if (!frame) return std::nullopt;
  const int border = frame->border_width;
  const QRect outer(frame->x, frame->y, frame->width + 2 * border, frame->height + 2 * border);
  return FrameWatcher::Frame{clientRect,
                             QMargins(clientRect.left() - outer.left(), clientRect.top() - outer.top(),
                                      outer.right() - clientRect.right(), outer.bottom() - clientRect.bottom())};
}
#endif

}  // namespace

void FrameWatcher::install() {
#if defined(SONARIX_HAVE_XCB)
  // Once for each application object (tests may make more than one).
  static QPointer<QCoreApplication> installedOn;
  if (qGuiApp == nullptr || installedOn == QCoreApplication::instance()) return;
  installedOn = QCoreApplication::instance();
  if (QGuiApplication::platformName() == QLatin1String("xcb") && installXcbFilter())
    watchedApplication() = QCoreApplication::instance();
#endif
}

bool FrameWatcher::watching() {
  return !watchedApplication().isNull() && watchedApplication() == QCoreApplication::instance();
}

QEvent::Type FrameWatcher::frameChanged() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

std::optional<QPoint> FrameWatcher::reportedPosition(const QEvent& event) {
  if (event.type() != frameChanged()) return std::nullopt;
  return static_cast<const FrameEvent&>(event).reported();
}

std::optional<FrameWatcher::Frame> FrameWatcher::frameOf(const QWidget& window) {
#if defined(SONARIX_HAVE_XCB)
  if (watching() && window.internalWinId() != 0)
    return xcbFrameOf(static_cast<xcb_window_t>(window.internalWinId()));
#else
  (void)window;
#endif
  return std::nullopt;
}

}  // namespace sonarix
