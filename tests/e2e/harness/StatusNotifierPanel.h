#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "e2e/harness/ChildProcess.h"
#include "e2e/harness/Environment.h"
#include "e2e/harness/SessionBus.h"
#include "e2e/harness/XDriver.h"

namespace sonarix::e2e {

/// Names the desktop panels that host StatusNotifierItems on X11.
enum class PanelKind {
  /// LXQt's panel runs with only its statusnotifier plugin, which brings the
  /// watcher along: a notification area with no XEmbed tray at all.
  Lxqt,
  /// XFCE's panel runs with its systray plugin, which hosts StatusNotifierItems
  /// (its watcher along) and docks XEmbed icons too.
  Xfce,
};

/// Returns the panel's program name, for test names and messages.
std::string panelName(PanelKind kind);

/// Lists the services the panel needs its session bus to start (SessionBus's
/// `services`): XFCE's settings daemon for xfce4-panel, none for lxqt-panel.
std::vector<std::string> panelBusServices(PanelKind kind);

/// Runs a panel at the bottom of the screen with nothing but its notification area.
class StatusNotifierPanel final {
 public:
  /// Starts the panel on the display of `environment` (which names the bus),
  /// its settings below `home`, its icons `iconSize` pixels high; waits until
  /// its host is registered, else throws std::runtime_error.
  StatusNotifierPanel(PanelKind kind, const SessionBus& bus, Environment environment,
                      const std::filesystem::path& home, const std::string& logPath,
                      int iconSize = 22);
  ~StatusNotifierPanel();

  /// Waits for the panel's bar, the widest of its shown windows.
  std::optional<WindowId> waitForBar(const XDriver& x, std::chrono::milliseconds timeout) const;

  /// Ends the panel (its watcher leaves the bus with it).
  void stop();

 private:
  PanelKind kind_;
  std::unique_ptr<ChildProcess> panel_;
};

}  // namespace sonarix::e2e
