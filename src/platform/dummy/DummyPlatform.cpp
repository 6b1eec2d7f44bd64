// These are the platform pieces where neither the X server nor a freedesktop session
// bus is there to ask (Windows, macOS): nothing is watched, and Qt tells of the
// notification area by itself.
#include "FontConfiguration.h"
#include "FrameSource.h"
#include "TrayHostWatch.h"
#include "WindowLoss.h"

namespace sonarix {

std::unique_ptr<FrameSource> watchFrames() {
  return nullptr;
}

void watchForWindowLoss(QWidget&, std::function<void()>) {}

std::unique_ptr<TrayHostWatch> watchStatusNotifierHosts() {
  return nullptr;
}

std::unique_ptr<TrayHostWatch> watchXEmbedTray() {
  return nullptr;
}

void releaseFontConfiguration() {}

}  // namespace sonarix
