#pragma once

namespace sonarix {

/// Describes a rectangle in screen pixels.
struct ScreenRect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

/// Holds a window's outer size (frame and title bar included).
struct OuterSize {
  int width = 0;
  int height = 0;
};

/// Holds a window's top-left corner in screen pixels.
struct ScreenPoint {
  int left = 0;
  int top = 0;
  friend bool operator==(const ScreenPoint&, const ScreenPoint&) = default;
};

/// Places the main window and the dialogs at the bottom right of the desktop (the
/// bounding rectangle of all monitors): 10 pixels in from the right edge, 40 up from the
/// bottom; nothing is clamped.
ScreenPoint cornerPosition(const ScreenRect& desktop, const OuterSize& window);

/// Centres the results window: halves of the desktop's width and height less the
/// window's, rounded down; the desktop's left and top are not added.
ScreenPoint centredPosition(const ScreenRect& desktop, const OuterSize& window);

}  // namespace sonarix
