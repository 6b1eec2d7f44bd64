#include "windows/BottomRight.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "shell/Placement.h"

namespace sonarix {

void PlaceBottomRight(QWidget& window) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect desktop = screen->virtualGeometry();
  const QRect outer = window.frameGeometry();
  const ScreenPoint corner = FindCoordinates({desktop.x(), desktop.y(), desktop.width(), desktop.height()},
                                             {outer.width(), outer.height()});
  window.move(corner.left, corner.top);  // a window's position is its frame's
}

}  // namespace sonarix
