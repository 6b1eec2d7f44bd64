#pragma once

#include <QEvent>
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <optional>

class QWidget;

namespace sonarix {

/// On X11, posts frameChanged() to a window of the program once the window
/// manager has framed it, changed its frame or moved it, since Qt learns of the frame
/// lazily and may give the window no event of its own afterwards. Elsewhere
/// it does nothing. What the window system tells comes from its FrameSource.
class FrameWatcher final {
 public:
  /// Describes a window as the X server has it: its own area on the screen and the frame
  /// around it.
  struct Frame {
    QRect client;
    QMargins margins;
  };

  /// Starts watching the X events of the program (once; only on the xcb platform).
  static void install();

  /// Posts frameChanged() to window, with the place the window manager
  /// reported for the window's own area, if any. The FrameSource calls it.
  static void post(QWidget& window, std::optional<QPoint> reported);

  /// Whether the X events of this application are watched.
  static bool watching();

  /// Returns the type of the event a window gets when its frame may have changed.
  static QEvent::Type frameChanged();

  /// Returns where the window manager said, with this frameChanged() event, that it put
  /// the window's own area (its top-left on the screen); returns nothing when the event
  /// tells no place. Read in the order of the events, these are the window's
  /// moves as they happened, whatever has become of the window since.
  static std::optional<QPoint> reportedPosition(const QEvent& event);

  /// Returns the window and its frame on the X server now; returns nothing while the
  /// window manager has not framed the window (or there is none, or no X11).
  static std::optional<Frame> frameOf(const QWidget& window);
};

}  // namespace sonarix
