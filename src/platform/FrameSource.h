#pragma once

#include <memory>
#include <optional>

#include "FrameWatcher.h"

class QWidget;

namespace sonarix {

/// Tells FrameWatcher what the window system knows of the frames the window manager
/// puts around the program's windows: it posts FrameWatcher's events to a
/// window whose frame may have changed (FrameWatcher::post) and says where a
/// window and its frame are now.
class FrameSource {
 public:
  virtual ~FrameSource() = default;

  /// Returns the window, which has a native window, and its frame now; returns nothing
  /// while the window manager has not framed it.
  virtual std::optional<FrameWatcher::Frame> frameOf(const QWidget& window) const = 0;
};

/// Starts telling of the frames on this application's window system: the X
/// server's on the xcb platform; null where nothing tells of frames.
std::unique_ptr<FrameSource> watchFrames();

}  // namespace sonarix
