#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "e2e/harness/ChildProcess.h"
#include "e2e/harness/Environment.h"
#include "e2e/harness/SessionBus.h"
#include "e2e/harness/TempDir.h"

namespace sonarix::e2e {

/// A Wayland desktop: sway on its headless back end with waybar's tray (a
/// StatusNotifierItem host) at the bottom, on a session bus of its own, and
/// the README's rules that place the main window at the corner, and XWayland. sway
/// refuses to run as root, so the whole desktop, and every program started
/// on it, runs as the unprivileged user nobody.
class SwayDesktop final {
 public:
  /// Starts the desktop, its logs in artifactDir; throws std::runtime_error
  /// when a part does not come up.
  explicit SwayDesktop(const std::filesystem::path& artifactDir);
  ~SwayDesktop();

  /// The prefix that runs a command as the desktop's user.
  static std::vector<std::string> AsDesktopUser();
  const SessionBus& Bus() const { return *bus_; }

  /// An environment for a program on this desktop (its Wayland and X
  /// displays and bus), with HOME and the XDG folders below a fresh folder of the user's.
  Environment ProgramEnvironment(const std::string& name) const;
  /// A copy of `file` that the desktop's user can read and run (the build
  /// tree may be in a folder only its owner reaches).
  std::filesystem::path ReachableCopy(const std::filesystem::path& file) const;
  /// Starts `argv` as the desktop's user.
  std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& argv, const Environment& environment,
                                      const std::string& logName) const;

  struct Window {
    /// A Wayland window's app id; empty for an X11 window.
    std::string appId;
    /// An X11 window's class (WM_CLASS); empty for a Wayland window.
    std::string windowClass;
    std::string title;
    int x = 0, y = 0, width = 0, height = 0;
    bool visible = false;
  };
  /// The windows of the tree (swaymsg -t get_tree) with an app id or an X11
  /// class; x to height are the frame's, title bar and border included.
  std::vector<Window> Windows() const;
  /// A picture of the output (grim).
  void Screenshot(const std::filesystem::path& file) const;

  /// Ends waybar (its tray's watcher leaves the bus with it).
  void StopBar();
  /// Starts waybar again, its log in logName.log; waits until its host is
  /// registered, else throws std::runtime_error.
  void StartBar(const std::string& logName);

 private:
  Environment base_;
  TempDir scratch_;
  std::filesystem::path artifacts_;
  std::filesystem::path barConfig_;
  std::unique_ptr<SessionBus> bus_;
  std::unique_ptr<ChildProcess> sway_;
  std::unique_ptr<ChildProcess> waybar_;
};

}  // namespace sonarix::e2e
