#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/homenet/Host.h"

namespace sonarix::homenet {

/// A home network of a test's own: hosts whose eth0 links (veth pairs) meet on a bridge in a
/// switch namespace. Nothing of it reaches the machine's own network, so tests may use any
/// addresses there, and multicast (mDNS) goes between its hosts alone.
class HomeNetwork final {
 public:
  /// Makes the switch; throws std::runtime_error when the system does not allow namespaces.
  explicit HomeNetwork(std::filesystem::path scratch);
  ~HomeNetwork();
  HomeNetwork(const HomeNetwork&) = delete;
  HomeNetwork& operator=(const HomeNetwork&) = delete;

  /// Adds a computer named so with these addresses on its eth0 ("192.168.77.1/24"); throws
  /// std::runtime_error when it cannot.
  Host& addHost(const std::string& name, const std::vector<std::string>& addresses);

  /// Tells whether this system lets a test make such a network (root with namespaces).
  static bool available();

 private:
  std::filesystem::path scratch_;
  std::unique_ptr<Host> switch_;
  std::vector<std::unique_ptr<Host>> hosts_;
};

}  // namespace sonarix::homenet
