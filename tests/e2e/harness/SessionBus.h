#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "e2e/harness/ChildProcess.h"
#include "e2e/harness/Environment.h"
#include "e2e/harness/TempDir.h"

namespace sonarix::e2e {

/// A D-Bus session bus of a test's own (dbus-daemon), with the calls a panel
/// makes on a StatusNotifierItem, made by busctl.
class SessionBus final {
 public:
  /// Starts dbus-daemon, its log in logPath; throws std::runtime_error when
  /// it does not come up. Its socket is in a short temporary folder of its own
  /// (a socket's path holds at most 107 bytes).
  /// runAs: a command that runs the daemon and busctl as another user
  /// (setpriv …), for a desktop that runs as that user.
  /// services: the only names the bus starts a service for when asked
  /// (org.xfce.Xfconf, …), as the machine's service files describe them. No
  /// other service is started, whatever else the machine has installed: a
  /// desktop portal or keyring asked for by a panel's toolkit just is not
  /// there, as in a bare session. Throws when a named service is not installed.
  explicit SessionBus(const std::string& logPath, std::vector<std::string> runAs = {},
                      const std::vector<std::string>& services = {});
  ~SessionBus();
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;

  /// "unix:path=…", for DBUS_SESSION_BUS_ADDRESS.
  const std::string& Address() const { return address_; }
  /// `environment` with this bus as its session bus.
  Environment With(Environment environment) const;

  /// busctl --user with `arguments` on this bus; empty when it fails.
  std::optional<std::string> Busctl(const std::vector<std::string>& arguments) const;

  /// The items the StatusNotifierWatcher lists ("bus-name/path"); none without a watcher.
  std::vector<std::string> RegisteredItems() const;
  /// Whether a StatusNotifierItem host has registered with the watcher.
  bool HostRegistered() const;

  /// Activate(x, y) on an item, as a panel sends for a left click.
  bool Activate(const std::string& item) const;
  /// The labels of the item's menu (com.canonical.dbusmenu GetLayout), in
  /// order, with their ids; separators have an empty label.
  std::vector<std::pair<int, std::string>> MenuItems(const std::string& item) const;
  /// The "clicked" event on menu item `id`, as a panel sends for a chosen item.
  bool ClickMenuItem(const std::string& item, int id) const;
  /// The sizes (width) of the item's IconPixmap.
  std::vector<int> IconPixmapSizes(const std::string& item) const;

 private:
  TempDir dir_;
  std::vector<std::string> runAs_;
  std::string address_;
  std::unique_ptr<ChildProcess> daemon_;
};

}  // namespace sonarix::e2e
