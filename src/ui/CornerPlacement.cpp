#include "CornerPlacement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include "FrameWatcher.h"
#include "Placement.h"

namespace sonarix {

namespace {

// A window manager that never leaves the frame where it is asked to is not
// asked again and again: a few tries for each showing.
constexpr int kMostCorrections = 8;

std::optional<QPoint> cornerFor(const QSize& outer) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return std::nullopt;
  const QRect desktop = screen->virtualGeometry();
  const ScreenPoint corner = cornerPosition({desktop.x(), desktop.y(), desktop.width(), desktop.height()},
                                             {outer.width(), outer.height()});
  return QPoint(corner.left, corner.top);
}

QPoint topLeftOf(const QMargins& frame) { return {frame.left(), frame.top()}; }

// The widget's own frame is brought up to date only by its next move or
// resize; the native window asks the window system (again once the frame has
// changed).
QSize outerSizeOf(const QWidget& window) {
  if (const QWindow* handle = window.windowHandle(); handle != nullptr && window.isVisible()) {
    const QMargins frame = handle->frameMargins();
    return window.size().grownBy(frame);
  }
  return window.frameGeometry().size();
}

}  // namespace

void CornerPlacement::place(QWidget& window) {
  FrameWatcher::install();
  following_ = true;
  settledFrame_.reset();
  corrections_ = 0;
  if (FrameWatcher::watching()) {
    // Not framed (hidden, or shown and not framed yet), the window is placed
    // by the frame it had when last shown.
    if (const auto frame = window.isVisible() ? FrameWatcher::frameOf(window) : std::nullopt)
      knownFrame_ = frame->margins;
    placeByFrame(window, knownFrame_);
    return;
  }
  const QSize outer = outerSizeOf(window);
  const auto corner = cornerFor(outer);
  if (!corner) return;
  placedOuterSize_ = outer;
  // A window's position is that of its frame; while the widget's own frame is
  // stale, the native window, which knows the current one, is moved instead.
  QWindow* handle = window.windowHandle();
  if (handle != nullptr && window.isVisible() && window.frameGeometry().size() != outer)
    handle->setFramePosition(*corner);
  else
    window.move(*corner);
}

// On X11 the window's own area is placed, not its frame: Qt turns a frame's
// position into the window's by the frame it knows, which lags behind the
// window manager's.
void CornerPlacement::placeByFrame(QWidget& window, const QMargins& frame) {
  const auto corner = cornerFor(window.size().grownBy(frame));
  if (!corner) return;
  placedFrame_ = frame;
  window.setGeometry(QRect(*corner + topLeftOf(frame), window.size()));
}

void CornerPlacement::follow(QWidget& window, const QEvent& event) {
  // A hidden window is let be; its events come while it is still being made,
  // before this object is.
  if (!window.isVisible() || !following_) return;
  if (FrameWatcher::watching()) {
    if (event.type() == FrameWatcher::frameChanged()) followFrame(window, event);
    return;
  }
  // Elsewhere the frame is known once the window is shown: the window is
  // placed again when its outer size differs from the one it was placed by.
  const QSize outer = outerSizeOf(window);
  if (outer != window.size() && outer != placedOuterSize_) place(window);
}

// Openbox, seen under load: it puts the window into a frame of the final size
// at the frame's top-left corner, moves it to its place inside later and
// announces the frame's extents later still. A window placed by what it reads
// in between stands off the corner by the border and the title bar, in a frame
// of the right size. So the frame's place is checked, not only its size: at
// each report of a move by the window manager, taken in their order, and at
// each change of the frame on the server. A report of the frame away from the
// corner after one at the corner, the frame unchanged, is the user's move,
// which is never fought.
void CornerPlacement::followFrame(QWidget& window, const QEvent& event) {
  const auto frame = FrameWatcher::frameOf(window);
  if (!frame) return;  // not framed yet
  knownFrame_ = frame->margins;
  const auto corner = cornerFor(frame->client.size().grownBy(frame->margins));
  if (!corner) return;
  if (const auto reported = FrameWatcher::reportedPosition(event)) {
    if (*reported - topLeftOf(frame->margins) == *corner) {
      settledFrame_ = frame->margins;
      return;
    }
    if (settledFrame_ == frame->margins) {
      following_ = false;
      return;
    }
  } else {
    // Where the window manager has put the frame is in its reports; here
    // only a new frame counts (a drag that is not reported yet is no reason).
    if (frame->margins == placedFrame_ || settledFrame_ == frame->margins) return;
    if (frame->client.topLeft() - topLeftOf(frame->margins) == *corner) {
      placedFrame_ = frame->margins;
      return;
    }
  }
  if (corrections_ == kMostCorrections) return;
  ++corrections_;
  placeByFrame(window, frame->margins);
}

}  // namespace sonarix
