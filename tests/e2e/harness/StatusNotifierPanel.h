#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "e2e/harness/ChildProcess.h"
#include "e2e/harness/Environment.h"
#include "e2e/harness/SessionBus.h"
#include "e2e/harness/XDriver.h"

namespace sonarix::e2e {

/// LXQt's panel at the bottom of the screen with only its StatusNotifierItem
/// host (the statusnotifier plugin, which brings the watcher along): a
/// notification area with no XEmbed tray at all.
class StatusNotifierPanel final {
 public:
  /// Starts lxqt-panel on the display of `environment` (which names the bus),
  /// its settings below `home`, iconSize the pixels it draws icons at; waits
  /// until its host is registered, else throws std::runtime_error.
  StatusNotifierPanel(const SessionBus& bus, Environment environment, const std::filesystem::path& home,
                      const std::string& logPath, int iconSize = 22);
  ~StatusNotifierPanel();

  /// Ends the panel (its watcher leaves the bus with it).
  void Stop();

 private:
  std::unique_ptr<ChildProcess> panel_;
};

}  // namespace sonarix::e2e
