#include "WindowPlacement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPoint>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <utility>

#include "FrameWatcher.h"
#include "Placement.h"

namespace sonarix {

namespace {

// A window manager that never leaves the frame where it is asked to is not
// asked again and again: a few tries for each showing.
constexpr int kMostCorrections = 8;

QPoint topLeftOf(const QMargins& frame) {
  return {frame.left(), frame.top()};
}

ScreenRect screenRect(const QRect& rect) {
  return {rect.x(), rect.y(), rect.width(), rect.height()};
}

// Returns the frame as the native window has it now: on X11 only once the window
// manager has framed the window, elsewhere as soon as the window exists.
QMargins currentFrame(const QWidget& window) {
  const QWindow* handle = window.windowHandle();
  return handle != nullptr ? handle->frameMargins() : QMargins();
}

}  // namespace

QRect WindowPlacement::atTheCorner(const QRect& desktop, const QSize& size, const QMargins& frame) {
  const QSize outer = size.grownBy(frame);
  const ScreenPoint corner = cornerPosition(screenRect(desktop), {outer.width(), outer.height()});
  return {QPoint(corner.left, corner.top) + topLeftOf(frame), size};
}

WindowPlacement::Rule WindowPlacement::centredAtOuterSize(QSize outer) {
  return [outer](const QRect& desktop, const QSize&, const QMargins& frame) {
    const ScreenPoint at = centredPosition(screenRect(desktop), {outer.width(), outer.height()});
    return QRect(QPoint(at.left, at.top) + topLeftOf(frame), outer.shrunkBy(frame));
  };
}

WindowPlacement::WindowPlacement(Rule rule, Following following)
    : rule_(std::move(rule)), mode_(following) {}

std::optional<QRect> WindowPlacement::target(const QWidget& window, const QMargins& frame) const {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return std::nullopt;
  return rule_(screen->virtualGeometry(), window.size(), frame);
}

void WindowPlacement::place(QWidget& window) {
  FrameWatcher::install();
  following_ = true;
  settledFrame_.reset();
  corrections_ = 0;
  if (FrameWatcher::watching()) {
    // Not framed (hidden, or shown and not framed yet), the window is placed
    // by the frame it had when last shown.
    if (const auto frame = window.isVisible() ? FrameWatcher::frameOf(window) : std::nullopt)
      knownFrame_ = frame->margins;
  } else if (const QMargins frame = currentFrame(window); !frame.isNull()) {
    knownFrame_ = frame;
  }
  placeByFrame(window, knownFrame_);
}

// The window's own area is placed, not its frame: Qt turns a frame's position
// into the window's by the frame it knows, which on X11 lags behind the window
// manager's.
void WindowPlacement::placeByFrame(QWidget& window, const QMargins& frame) {
  const auto rect = target(window, frame);
  if (!rect) return;
  placedFrame_ = frame;
  if (rect->size() != window.size()) window.setFixedSize(rect->size());
  window.setGeometry(*rect);
}

void WindowPlacement::follow(QWidget& window, const QEvent& event) {
  // A hidden window is let be; its events come while it is still being made,
  // before this object is.
  if (!window.isVisible() || !following_) return;
  if (FrameWatcher::watching()) {
    if (event.type() == FrameWatcher::frameChanged()) followFrame(window, event);
    return;
  }
  // Elsewhere the frame is known once the window is shown.
  const QMargins frame = currentFrame(window);
  if (frame.isNull()) return;
  if (mode_ == Following::UntilFramed) following_ = false;
  if (frame == placedFrame_) return;
  knownFrame_ = frame;
  placeByFrame(window, frame);
}

// Openbox, seen under load: it puts the window into a frame of the final size
// at the frame's top-left corner, moves it to its place inside later and
// announces the frame's extents later still. A window placed by what it reads
// in between stands off its place by the border and the title bar, in a frame
// of the right size. So the frame's place is checked, not only its size: at
// each report of a move by the window manager, taken in their order, and at
// each change of the frame on the server. A report of the frame away from its
// place after one in place, the frame unchanged, is the user's move, which is
// never fought.
void WindowPlacement::followFrame(QWidget& window, const QEvent& event) {
  const auto frame = FrameWatcher::frameOf(window);
  if (!frame) return;  // the window manager has not framed it yet
  const QMargins& m = frame->margins;
  if (m.left() < 0 || m.top() < 0 || m.right() < 0 || m.bottom() < 0) return;  // it is refitting
  knownFrame_ = m;
  const auto rect = target(window, m);
  if (!rect) return;
  if (mode_ == Following::UntilFramed) {
    following_ = false;
    if (frame->client != *rect) placeByFrame(window, m);
    return;
  }
  const bool sized = rect->size() == frame->client.size();
  if (const auto reported = FrameWatcher::reportedPosition(event)) {
    if (*reported == rect->topLeft() && sized) {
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
    if (frame->client == *rect) {
      placedFrame_ = frame->margins;
      return;
    }
  }
  if (corrections_ == kMostCorrections) return;
  ++corrections_;
  placeByFrame(window, frame->margins);
}

}  // namespace sonarix
