#include "shell/Placement.h"

namespace sonarix {

namespace {

int HalfRoundedDown(int value) { return value >= 0 ? value / 2 : -((1 - value) / 2); }

}  // namespace

ScreenPoint FindCoordinates(const ScreenRect& desktop, const OuterSize& window) {
  return {desktop.left + desktop.width - window.width - 10,
          desktop.top + desktop.height - window.height - 40};
}

ScreenPoint CentredCoordinates(const ScreenRect& desktop, const OuterSize& window) {
  return {HalfRoundedDown(desktop.width - window.width),
          HalfRoundedDown(desktop.height - window.height)};
}

}  // namespace sonarix
