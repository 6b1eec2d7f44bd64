#include "windows/CornerPlacement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "shell/Placement.h"

namespace sonarix {

void CornerPlacement::Place(QWidget& window) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect desktop = screen->virtualGeometry();
  const QSize outer = window.frameGeometry().size();
  const ScreenPoint corner =
      FindCoordinates({desktop.x(), desktop.y(), desktop.width(), desktop.height()},
                      {outer.width(), outer.height()});
  placedOuterSize_ = outer;
  window.move(corner.left, corner.top);  // a window's position is that of its frame
}

// Measured with Xvfb and Openbox: the frame becomes known without an event of
// its own (the first paint after mapping sees it), and right after a later
// showing the frame reads as none for a moment. So the window is placed again
// only when a frame is known and it differs from the one it was placed with.
void CornerPlacement::Follow(QWidget& window, const QEvent& event) {
  if (event.type() == QEvent::Hide || !window.isVisible()) return;
  const QSize outer = window.frameGeometry().size();
  if (outer != window.size() && outer != placedOuterSize_) Place(window);
}

}  // namespace sonarix
