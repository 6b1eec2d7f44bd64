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

/// Runs a D-Bus session bus of a test's own (dbus-daemon) and makes the calls a
/// panel makes on a StatusNotifierItem, by busctl.
class SessionBus final {
 public:
  /// Starts dbus-daemon, its log in logPath; throws std::runtime_error when it
  /// does not come up. Its socket is in a short temporary folder of its own (a
  /// socket's path holds at most 107 bytes). `runAs` is a command that runs the
  /// daemon and busctl as another user (setpriv …), for a desktop that runs as
  /// that user. `services` lists the only names the bus starts a service for
  /// when asked (org.xfce.Xfconf, …), as the machine's service files describe
  /// them. No other service is started, whatever else the machine has
  /// installed: a desktop portal or keyring asked for by a panel's toolkit just
  /// is not there, as in a bare session. Throws when a named service is not
  /// installed.
  explicit SessionBus(const std::string& logPath, std::vector<std::string> runAs = {},
                      const std::vector<std::string>& services = {});
  ~SessionBus();
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;

  /// Returns "unix:path=…", for DBUS_SESSION_BUS_ADDRESS.
  const std::string& address() const { return address_; }
  /// Returns `environment` with this bus as its session bus.
  Environment with(Environment environment) const;

  /// Runs busctl --user with `arguments` on this bus; the result is empty when it fails.
  std::optional<std::string> busctl(const std::vector<std::string>& arguments) const;

  /// Lists the items the StatusNotifierWatcher holds ("bus-name/path"), none without a watcher.
  std::vector<std::string> registeredItems() const;
  /// Tells whether a StatusNotifierItem host has registered with the watcher.
  bool hostRegistered() const;

  /// Calls the item's Activate method, as a panel does for a left click.
  bool activate(const std::string& item) const;
  /// Lists the labels of the item's menu (com.canonical.dbusmenu GetLayout) in
  /// order, with their ids; separators have an empty label.
  std::vector<std::pair<int, std::string>> menuItems(const std::string& item) const;
  /// Sends the "clicked" event on menu item `id`, as a panel does for a chosen item.
  bool clickMenuItem(const std::string& item, int id) const;
  /// Lists the sizes (widths) of the item's IconPixmap.
  std::vector<int> iconPixmapSizes(const std::string& item) const;

 private:
  TempDir dir_;
  std::vector<std::string> runAs_;
  std::string address_;
  std::unique_ptr<ChildProcess> daemon_;
};

}  // namespace sonarix::e2e
