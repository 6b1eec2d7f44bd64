#pragma once

#include <QSize>

class QEvent;
class QWidget;

namespace sonarix {

/// Places a window at the bottom-right of the desktop (all monitors of the
/// primary screen's virtual desktop) by FindCoordinates and the window's outer
/// size, frame and title bar included.
class CornerPlacement final {
 public:
  /// Moves window to the corner by its outer size as far as it is known now.
  void Place(QWidget& window);

  /// To be given every event of the window: on X11 the frame is known only once
  /// the window manager has framed the window after its first showing (the
  /// FrameWatcher then sends the window an event); then the window is placed
  /// again by its real outer size.
  void Follow(QWidget& window, const QEvent& event);

 private:
  QSize placedOuterSize_;
};

}  // namespace sonarix
