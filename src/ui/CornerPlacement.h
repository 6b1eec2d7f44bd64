#pragma once

#include <QMargins>
#include <QSize>
#include <optional>

class QEvent;
class QWidget;

namespace sonarix {

/// Places a window at the bottom-right of the desktop (all monitors of the
/// primary screen's virtual desktop) by cornerPosition and the window's outer
/// size, frame and title bar included.
class CornerPlacement final {
 public:
  /// Moves window to the corner by its outer size as far as it is known now.
  void place(QWidget& window);

  /// To be given every event of the window. On X11 the frame is known only once
  /// the window manager has framed the window, and it may change while it does;
  /// from the FrameWatcher's events the window is placed again until the window
  /// manager has put its final frame at the corner, and no more once the user
  /// has moved it away from there (until the next Place).
  void follow(QWidget& window, const QEvent& event);

 private:
  void followFrame(QWidget& window, const QEvent& event);
  void placeByFrame(QWidget& window, const QMargins& frame);

  /// Elsewhere than on X11: the outer size the window was last placed by.
  QSize placedOuterSize_;
  /// On X11: the frame as last learnt from the X server, kept for the next
  /// showing (the window manager frames the window anew each time), and the
  /// frame by which the window was last placed.
  QMargins knownFrame_;
  QMargins placedFrame_;
  /// Placed, and not moved away by the user since.
  bool following_ = false;
  /// The frame with which the window manager last reported the window at the corner.
  std::optional<QMargins> settledFrame_;
  /// The placings since the last Place.
  int corrections_ = 0;
};

}  // namespace sonarix
