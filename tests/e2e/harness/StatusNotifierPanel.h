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

/// The desktop panels that host StatusNotifierItems on X11.
enum class PanelKind {
  /// LXQt's panel with only its statusnotifier plugin, which brings the
  /// watcher along: a notification area with no XEmbed tray at all.
  Lxqt,
  /// XFCE's panel with its systray plugin, which hosts StatusNotifierItems
  /// (its watcher along) and docks XEmbed icons too.
  Xfce,
};

/// The panel's program name, for test names and messages.
std::string PanelName(PanelKind kind);

/// The services the panel needs its session bus to start (SessionBus's
/// `services`): XFCE's settings daemon for xfce4-panel, none for lxqt-panel.
std::vector<std::string> PanelBusServices(PanelKind kind);

/// A panel at the bottom of the screen with nothing but its notification area.
class StatusNotifierPanel final {
 public:
  /// Starts the panel on the display of `environment` (which names the bus),
  /// its settings below `home`, iconSize the pixels it draws icons at; waits
  /// until its host is registered, else throws std::runtime_error.
  StatusNotifierPanel(PanelKind kind, const SessionBus& bus, Environment environment,
                      const std::filesystem::path& home, const std::string& logPath, int iconSize = 22);
  ~StatusNotifierPanel();

  /// Waits for the panel's bar, the widest of its shown windows.
  std::optional<WindowId> WaitForBar(const XDriver& x, std::chrono::milliseconds timeout) const;

  /// Ends the panel (its watcher leaves the bus with it).
  void Stop();

 private:
  PanelKind kind_;
  std::unique_ptr<ChildProcess> panel_;
};

}  // namespace sonarix::e2e
