#pragma once

#include <sys/types.h>

#include <string>

namespace sonarix::test {

/// A private X display for one test process: Xvfb on a display number it picks
/// itself (so tests may run side by side), by default with the openbox window
/// manager, which frames windows as a desktop does. Both are stopped when the
/// session ends.
class XvfbSession final {
 public:
  enum class WindowManager { kOpenbox, kNone };

  /// Starts both and returns once the window manager runs; throws std::runtime_error.
  XvfbSession(int width, int height, WindowManager windowManager = WindowManager::kOpenbox);
  ~XvfbSession();
  XvfbSession(const XvfbSession&) = delete;
  XvfbSession& operator=(const XvfbSession&) = delete;

  /// The display name, ":<n>".
  const std::string& display() const { return display_; }

 private:
  void stop(pid_t& pid);

  std::string display_;
  std::string runDir_;
  pid_t server_ = -1;
  pid_t windowManager_ = -1;
};

}  // namespace sonarix::test
