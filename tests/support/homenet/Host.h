#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace sonarix::homenet {

class HostProcess;

/// One computer of a test's home network: a process that holds a network namespace (loopback and
/// eth0 on the network's bridge), a mount namespace with a /run of its own and a host name
/// (UTS namespace) of its own. Programs run there through ProcessOptions::host; with
/// startAvahi() it has its own system bus and avahi-daemon, as a real computer would.
class Host final {
 public:
  /// Makes the namespaces; throws std::runtime_error when the system does not allow them.
  Host(std::string name, std::filesystem::path scratch);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  const std::string& name() const { return name_; }
  /// Returns the process whose namespaces are the host's.
  pid_t holder() const { return holder_; }
  /// Lists the addresses given to eth0, without their prefix lengths.
  const std::vector<std::string>& addresses() const { return addresses_; }

  /// Starts a system bus (dbus-daemon with a configuration of the test's, at
  /// /run/dbus/system_bus_socket of the host's own /run) and avahi-daemon on it, and waits until
  /// avahi-daemon has started; throws std::runtime_error when either fails.
  void startAvahi();

  /// Returns the path by which a process outside the host (with the right to look into the host's
  /// process) reaches a file of the host's mount namespace.
  std::filesystem::path fromOutside(const std::filesystem::path& path) const;

  /// Opens a TCP connection from the host to address:port; -1 when it cannot.
  int connect(const std::string& address, int port) const;

 private:
  friend class HomeNetwork;
  void addAddress(const std::string& address) { addresses_.push_back(address); }
  void stopHolder();

  std::string name_;
  std::filesystem::path scratch_;
  pid_t holder_ = -1;
  int lifeline_ = -1;
  std::vector<std::string> addresses_;
  std::unique_ptr<HostProcess> bus_;
  std::unique_ptr<HostProcess> avahi_;
};

}  // namespace sonarix::homenet
