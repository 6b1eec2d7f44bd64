#include "Placement.h"

namespace sonarix {

namespace {

int halfRoundedDown(int value) {
  return value >= 0 ? value / 2 : -((1 - value) / 2);
}

}  // namespace

ScreenPoint cornerPosition(const ScreenRect& desktop, const OuterSize& window) {
  return {desktop.left + desktop.width - window.width - 10,
          desktop.top + desktop.height - window.height - 40};
}

ScreenPoint centredPosition(const ScreenRect& desktop, const OuterSize& window) {
  return {halfRoundedDown(desktop.width - window.width),
          halfRoundedDown(desktop.height - window.height)};
}

}  // namespace sonarix
