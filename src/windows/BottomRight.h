#pragma once

class QWidget;

namespace sonarix {

/// Moves a window to the bottom-right of the desktop (all monitors of the
/// primary screen's virtual desktop) by FindCoordinates, using the window's
/// outer size (frame and title bar included, as far as they are known).
void PlaceBottomRight(QWidget& window);

}  // namespace sonarix
