#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/homenet/Host.h"
#include "support/homenet/HostProcess.h"

namespace sonarix::testing {

/// Runs systemd's user manager (systemd --user) for an ordinary user in a host of a test's own,
/// as logind starts it when the user logs in: in a cgroup of its own that the user owns, with a
/// login's environment and a fresh runtime folder /run/user/UID (0700, the user's), which goes
/// with the manager as at the user's last logout. The host's mount namespace must hold
/// /run/systemd/system (which tells a manager that the system runs systemd), /run/user and a
/// cgroup2 hierarchy at /sys/fs/cgroup.
class UserManager final {
 public:
  struct User {
    uid_t uid = 0;
    gid_t gid = 0;
    std::string name;
    std::filesystem::path home;
  };

  /// Starts the manager, its log in the file given, and waits until it has started its
  /// default target; throws std::runtime_error, with the end of the log, when it cannot.
  UserManager(const homenet::Host& host, User user, std::filesystem::path log);
  /// Stops the manager and removes its cgroup and the runtime folder.
  ~UserManager();
  UserManager(const UserManager&) = delete;
  UserManager& operator=(const UserManager&) = delete;

  /// Returns the user's runtime folder ($XDG_RUNTIME_DIR, %t of the units) as the host sees it.
  std::filesystem::path runtimeDir() const;

  /// Runs a short program as the user in the session; returns its exit status and output.
  std::pair<std::optional<int>, std::string> run(std::vector<std::string> argv) const;
  /// Starts a program as the user in the session, with a pipe as its standard input; its
  /// standard error goes to the file given, so that its output is its standard output alone.
  std::unique_ptr<homenet::HostProcess> start(std::vector<std::string> argv,
                                              const std::filesystem::path& errors) const;
  /// Returns a property of a unit of the manager (systemctl --user show), empty when it cannot.
  std::string property(const std::string& unit, const std::string& name) const;

  /// Stops the manager (SIGTERM, as at the end of the user's last session) and returns its exit
  /// status; nothing when it did not end in time.
  std::optional<int> stop();
  /// Returns the end of the manager's log, for messages.
  std::string logTail() const;

 private:
  std::vector<std::string> asUser(std::vector<std::string> argv) const;
  void removeCgroup();
  void removeRuntimeDir() const;

  const homenet::Host& host_;
  User user_;
  std::filesystem::path log_;
  std::filesystem::path cgroup_;  // as the host sees it
  std::unique_ptr<homenet::HostProcess> manager_;
  std::optional<int> exitStatus_;
};

}  // namespace sonarix::testing
