#pragma once

#include <string>
#include <string_view>

namespace sonarix {

/// Describes where a request came in: a listener's Unix socket, or the TCP address and port the
/// connection reached.
struct RequestPlace {
  bool localSocket = false;
  /// Holds the address the connection reached, an IPv6 one in brackets ("[fe80::1]").
  std::string address;
  int port = 0;
  bool loopback = false;
};

/// Picks the host that the links of a page name: the request's Host when it names something the
/// service answers as, else the default, so that a page asked as "alpha.local:8053" from another
/// computer links there and not to that computer's own localhost.
class LinkHosts final {
 public:
  /// Takes the links' default host[:port] for TCP requests, --public-host (may be empty) and the
  /// machine's host name (may be empty).
  LinkHosts(std::string tcpDefault, std::string publicHost, std::string machineName);

  /// Returns the host[:port] for a request's links: a Host that names the public host, the
  /// address the connection reached, "localhost" through loopback, the machine's name or
  /// NAME.local, each with the port the connection reached (none for port 80); through a Unix
  /// socket the program's own address (kSearchServerHost). Any other Host gives the default:
  /// the public host, else tcpDefault, through a Unix socket kSearchServerHost.
  std::string forRequest(std::string_view host, const RequestPlace& place) const;

 private:
  std::string tcpDefault_;
  std::string publicHost_;
  std::string machineName_;
};

/// Returns the machine's host name, small letters, or "" when it has none.
std::string machineHostName();

}  // namespace sonarix
