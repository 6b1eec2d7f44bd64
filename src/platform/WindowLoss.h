#pragma once

#include <functional>

class QWidget;

namespace sonarix {

/// Calls lost once another X client has destroyed window's own X window (a
/// window manager closes a window by asking; a tool such as xdotool can destroy
/// it outright). Qt would go on taking the window for shown, and nothing could
/// show it again. The window's own destruction by Qt does not count. Does
/// nothing off X11.
void watchForWindowLoss(QWidget& window, std::function<void()> lost);

}  // namespace sonarix
