#pragma once

#include <QEvent>

namespace sonarix {

/// On X11, posts FrameChanged() to a window of the program once the window
/// manager has framed it, changed its frame or moved it, since Qt learns of the frame
/// lazily and may give the window no event of its own afterwards. Elsewhere
/// it does nothing.
class FrameWatcher final {
 public:
  /// Starts watching the X events of the program (once; only on the xcb platform).
  static void Install();

  /// The type of the event a window gets when its frame may have changed.
  static QEvent::Type FrameChanged();
};

}  // namespace sonarix
