#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QWidget>
#include <cstdint>
#include <memory>

#include "FrameSource.h"
#include "x11/XcbConnection.h"

namespace sonarix {

namespace {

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
          reported = QPoint(configure->x + configure->border_width,
                            configure->y + configure->border_width);
        break;
      }
      default:
        break;
    }
    if (window == XCB_NONE) return false;
    if (QWidget* widget = QWidget::find(static_cast<WId>(window));
        widget != nullptr && widget->isWindow())
      FrameWatcher::post(*widget, reported);
    return false;
  }
};

bool installXcbFilter() {
  xcb_connection_t* connection = xcbConnection();
  if (connection == nullptr) return false;
  frameExtentsAtom = internAtom(connection, "_NET_FRAME_EXTENTS");
  if (frameExtentsAtom == XCB_ATOM_NONE) return false;
  // Outlives every application object: an application owns no filter.
  static XcbFrameFilter filter;
  QCoreApplication::instance()->installNativeEventFilter(&filter);
  // Qt merges the ConfigureNotify events of a window that wait together into
  // the last, before any filter sees them; a program that lags behind would
  // then miss the window manager's report of the window at the corner when a
  // report of the user's drag follows it. The merging is Qt's high-frequency
  // event compression, which also merges mouse moves; the program needs neither.
  QCoreApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, false);
  return true;
}

// Returns the frame (left, right, top, bottom) that a window manager announces when it
// draws the frame around the window without a window of its own.
std::optional<QMargins> announcedExtents(xcb_connection_t* c, xcb_window_t window) {
  XcbReply<xcb_get_property_reply_t> reply(
      xcb_get_property_reply(
          c, xcb_get_property(c, 0, window, frameExtentsAtom, XCB_ATOM_CARDINAL, 0, 4), nullptr),
      &std::free);
  if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) != 16)
    return std::nullopt;
  const auto* value = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
  return QMargins(static_cast<int>(value[0]), static_cast<int>(value[2]),
                  static_cast<int>(value[1]), static_cast<int>(value[3]));
}

std::optional<FrameWatcher::Frame> xcbFrameOf(xcb_window_t client) {
  xcb_connection_t* c = xcbConnection();
  if (c == nullptr) return std::nullopt;
  // The frame is the child of the root that holds the window.
  xcb_window_t top = client;
  xcb_window_t root = XCB_NONE;
  for (;;) {
    XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, top), nullptr),
                                          &std::free);
    if (!tree) return std::nullopt;
    root = tree->root;
    if (tree->parent == tree->root || tree->parent == XCB_NONE) break;
    top = tree->parent;
  }
  XcbReply<xcb_get_geometry_reply_t> own(
      xcb_get_geometry_reply(c, xcb_get_geometry(c, client), nullptr), &std::free);
  XcbReply<xcb_translate_coordinates_reply_t> onScreen(
      xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, client, root, 0, 0), nullptr),
      &std::free);
  if (!own || !onScreen) return std::nullopt;
  const QRect clientRect(onScreen->dst_x, onScreen->dst_y, own->width, own->height);
  if (top == client) {
    if (const auto extents = announcedExtents(c, client))
      return FrameWatcher::Frame{clientRect, *extents};
    return std::nullopt;  // the window manager has not framed it yet
  }
  XcbReply<xcb_get_geometry_reply_t> frame(
      xcb_get_geometry_reply(c, xcb_get_geometry(c, top), nullptr), &std::free);
  if (!frame) return std::nullopt;
  const int border = frame->border_width;
  const QRect outer(frame->x, frame->y, frame->width + 2 * border, frame->height + 2 * border);
  return FrameWatcher::Frame{
      clientRect,
      QMargins(clientRect.left() - outer.left(), clientRect.top() - outer.top(),
               outer.right() - clientRect.right(), outer.bottom() - clientRect.bottom())};
}

// Reads the frames as the X server has them, learnt from the X events Qt's own
// connection receives.
class X11FrameSource final : public FrameSource {
 public:
  std::optional<FrameWatcher::Frame> frameOf(const QWidget& window) const override {
    return xcbFrameOf(static_cast<xcb_window_t>(window.internalWinId()));
  }
};

}  // namespace

std::unique_ptr<FrameSource> watchFrames() {
  if (QGuiApplication::platformName() != QLatin1String("xcb") || !installXcbFilter())
    return nullptr;
  return std::make_unique<X11FrameSource>();
}

}  // namespace sonarix
