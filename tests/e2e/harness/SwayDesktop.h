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

/// Runs a Wayland desktop: sway on its headless back end with waybar's tray (a
/// StatusNotifierItem host) at the bottom, on a session bus of its own, with
/// the rules of docs/desktops.md that place the main window at the corner, and
/// XWayland. sway refuses to run as root, so the whole desktop, and every
/// program started on it, runs as the unprivileged user nobody.
class SwayDesktop final {
 public:
  /// Starts the desktop, its logs in artifactDir; throws std::runtime_error
  /// when a part does not come up.
  explicit SwayDesktop(const std::filesystem::path& artifactDir);
  ~SwayDesktop();

  /// Returns the prefix that runs a command as the desktop's user.
  static std::vector<std::string> asDesktopUser();
  const SessionBus& bus() const { return *bus_; }

  /// Returns an environment for a program on this desktop (its Wayland and X
  /// displays and bus), with HOME and the XDG folders below a fresh folder of
  /// the user's.
  Environment programEnvironment(const std::string& name) const;
  /// Returns a copy of `file` that the desktop's user can read and run (the
  /// build tree may be in a folder only its owner reaches).
  std::filesystem::path reachableCopy(const std::filesystem::path& file) const;
  /// Starts `argv` as the desktop's user.
  std::unique_ptr<ChildProcess> start(const std::vector<std::string>& argv,
                                      const Environment& environment,
                                      const std::string& logName) const;

  struct Window {
    /// Holds a Wayland window's app id; it is empty for an X11 window.
    std::string appId;
    /// Holds an X11 window's class (WM_CLASS); it is empty for a Wayland window.
    std::string windowClass;
    std::string title;
    int x = 0, y = 0, width = 0, height = 0;
    bool visible = false;
  };
  /// Lists the windows of the tree (swaymsg -t get_tree) with an app id or an
  /// X11 class; x to height are the frame's, title bar and border included.
  std::vector<Window> windows() const;
  /// Saves a picture of the output (grim).
  void screenshot(const std::filesystem::path& file) const;

  /// Ends waybar (its tray's watcher leaves the bus with it).
  void stopBar();
  /// Starts waybar again, its log in logName.log; waits until its host is
  /// registered, else throws std::runtime_error.
  void startBar(const std::string& logName);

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
