#pragma once

#include <vector>

namespace sonarix::homenet {

class Host;

/// Holds the network, host name and mount namespaces of one host of a home network, opened
/// before a fork, so that the child enters them with system calls alone. Without a host it
/// holds none, and the child stays in the test's own namespaces.
class HostNamespaces final {
 public:
  /// Opens the host's namespaces; throws std::runtime_error when one cannot be opened.
  explicit HostNamespaces(const Host* host);
  ~HostNamespaces();
  HostNamespaces(const HostNamespaces&) = delete;
  HostNamespaces& operator=(const HostNamespaces&) = delete;

  /// Moves the calling process into the namespaces; it makes system calls only, as a child
  /// after fork may, and tells whether every one was entered. The mount namespace needs a
  /// process of one thread.
  bool enter() const;

 private:
  std::vector<int> files_;
};

}  // namespace sonarix::homenet
