#include "windows/CornerPlacement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMargins>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include "shell/Placement.h"
#include "windows/FrameWatcher.h"

namespace sonarix {

namespace {

// The widget's own frame is brought up to date only by its next move or
// resize; the native window asks the window system (again once the frame has
// changed).
QSize OuterSizeOf(const QWidget& window) {
  if (const QWindow* handle = window.windowHandle(); handle != nullptr && window.isVisible()) {
    const QMargins frame = handle->frameMargins();
    return window.size().grownBy(frame);
  }
  return window.frameGeometry().size();
}

}  // namespace

void CornerPlacement::Place(QWidget& window) {
  FrameWatcher::Install();
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect desktop = screen->virtualGeometry();
  const QSize outer = OuterSizeOf(window);
  const ScreenPoint corner =
      FindCoordinates({desktop.x(), desktop.y(), desktop.width(), desktop.height()},
                      {outer.width(), outer.height()});
  placedOuterSize_ = outer;
  // A window's position is that of its frame; while the widget's own frame is
  // stale, the native window, which knows the current one, is moved instead.
  QWindow* handle = window.windowHandle();
  if (handle != nullptr && window.isVisible() && window.frameGeometry().size() != outer)
    handle->setFramePosition({corner.left, corner.top});
  else
    window.move(corner.left, corner.top);
}

// Measured with Xvfb and Openbox: right after a later showing the frame reads
// as none for a moment. So the window is placed again only when a frame is
// known and it differs from the one it was placed with.
void CornerPlacement::Follow(QWidget& window, const QEvent& event) {
  if (event.type() == QEvent::Hide || !window.isVisible()) return;
  const QSize outer = OuterSizeOf(window);
  if (outer != window.size() && outer != placedOuterSize_) Place(window);
}

}  // namespace sonarix
