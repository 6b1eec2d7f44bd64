#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "e2e/harness/ChildProcess.h"
#include "e2e/harness/Environment.h"
#include "e2e/harness/TempDir.h"
#include "e2e/harness/XDriver.h"

namespace sonarix::e2e {

/// Runs a private X display for one test: Xvfb on a free display number, a
/// keyboard map that types Russian, and, if asked, a window manager that frames
/// windows (openbox) and a notification-area host that docks XEmbed tray icons
/// (trayer). Everything it started is killed when it goes.
class VirtualDesktop final {
 public:
  struct Options {
    int width = 1024;
    int height = 768;
    bool windowManager = true;
    bool trayHost = true;
    /// Pictures and logs go here; when it is empty, into a directory removed with the desktop.
    std::filesystem::path artifactDir;
  };

  /// Starts the display and what the options ask for; throws std::runtime_error
  /// when a part does not come up within a few seconds.
  explicit VirtualDesktop(Options options);
  VirtualDesktop() : VirtualDesktop(Options{}) {}
  ~VirtualDesktop();

  /// Returns the display's name, ":N".
  const std::string& display() const { return display_; }
  const Options& settings() const { return options_; }
  /// Returns the tools for this display.
  XDriver& x() { return *x_; }
  /// Returns the tray host's panel window, or 0 without a tray host.
  WindowId trayHostWindow() const { return trayWindow_; }
  /// Returns the folder where pictures and logs go.
  const std::filesystem::path& artifactDir() const { return artifacts_; }

  /// Tells whether a sanitizer build of a program checks for leaks when it
  /// ends. The browser engine on an X display leaves blocks at exit whose
  /// allocation stacks LeakSanitizer cannot walk (they come from libraries
  /// built without frame pointers), so no suppression can name them: a run that
  /// shows a page goes without the check (None). AddressSanitizer's other
  /// checks stay on.
  enum class LeakCheck { AtExit, None };

  /// Returns an environment for a program under test: this display on the xcb
  /// platform, private HOME and XDG directories below `home`, no D-Bus session
  /// (so Qt docks its tray icon by XEmbed rather than StatusNotifierItem), the
  /// sanitizers told to pass over what the system libraries do, and to check
  /// for leaks at exit as `leaks` says.
  Environment programEnvironment(const std::filesystem::path& home,
                                 LeakCheck leaks = LeakCheck::AtExit) const;

  /// Starts `argv` on this display with `environment`, its output in the artifact directory;
  /// with a host of a home network it runs there, on the host's own system bus, and reaches
  /// the display through its socket in /tmp/.X11-unix (the display's other socket, in the
  /// abstract namespace, belongs to this machine's network).
  std::unique_ptr<ChildProcess> start(const std::vector<std::string>& argv,
                                      const Environment& environment, const std::string& logName,
                                      const homenet::Host* host = nullptr) const;

  /// Waits for a tray icon window of `pid` docked into the tray host; the
  /// result is empty when none docks within `timeout`.
  std::optional<WindowId> waitForTrayIcon(pid_t pid, std::chrono::milliseconds timeout) const;

 private:
  Options options_;
  TempDir scratch_;
  std::filesystem::path artifacts_;
  std::string display_;
  std::unique_ptr<ChildProcess> server_;
  std::unique_ptr<ChildProcess> windowManager_;
  std::unique_ptr<ChildProcess> trayHost_;
  std::unique_ptr<XDriver> x_;
  WindowId trayWindow_ = 0;
};

}  // namespace sonarix::e2e
