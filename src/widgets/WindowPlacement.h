#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

#include <functional>
#include <optional>

class QEvent;
class QWidget;

namespace sonarix {

/// Places a window by a rule over its outer rectangle (frame and title bar
/// included) on the desktop (all monitors of the primary screen's virtual
/// desktop), and places it again while the frame becomes known: on X11 the
/// window manager frames a window only after it is shown, and may change the
/// frame while it does. Every window of the program is placed this way.
class WindowPlacement final {
 public:
  /// Tells where the window's own area goes for a frame of these margins, given the
  /// desktop and the window's size now.
  using Rule = std::function<QRect(const QRect& desktop, const QSize& size, const QMargins& frame)>;

  /// Places the main window and the dialogs at the bottom-right corner by the outer
  /// size (cornerPosition), keeping the size.
  static QRect atTheCorner(const QRect& desktop, const QSize& size, const QMargins& frame);
  /// Returns a rule that gives the window this outer size, centred (centredPosition):
  /// the frame is taken off the window's own size.
  static Rule centredAtOuterSize(QSize outer);

  /// Tells how long the window is placed again after place: until the window manager
  /// has put the final frame in place (and the user has not moved the window
  /// away), or only once, when the frame first becomes known. A window whose
  /// own size follows from its frame takes the second: while the window manager
  /// refits the frame to a new size the frame it shows is no guide.
  enum class Following { UntilSettled, UntilFramed };

  explicit WindowPlacement(Rule rule = &atTheCorner, Following following = Following::UntilSettled);

  /// Places window by its frame as far as it is known now.
  void place(QWidget& window);

  /// Takes every event of the window. On X11, from the FrameWatcher's
  /// events, the window is placed again until the window manager has put its
  /// final frame where the rule says, and no more once the user has moved it
  /// away from there (until the next place). Elsewhere it is placed again when
  /// the frame it was placed by turns out different.
  void follow(QWidget& window, const QEvent& event);

 private:
  std::optional<QRect> target(const QWidget& window, const QMargins& frame) const;
  void placeByFrame(QWidget& window, const QMargins& frame);
  void followFrame(QWidget& window, const QEvent& event);

  Rule rule_;
  Following mode_;
  /// These hold the frame as last learnt (kept for the next showing: the window manager
  /// frames the window anew each time) and the one the window was last placed by.
  QMargins knownFrame_;
  QMargins placedFrame_;
  /// Whether the window was placed and not moved away by the user since.
  bool following_ = false;
  /// Holds, on X11, the frame with which the window manager last reported the window in
  /// place.
  std::optional<QMargins> settledFrame_;
  /// Counts the placings since the last place.
  int corrections_ = 0;
};

}  // namespace sonarix
