#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sonarix {

/// Holds the address of a search service as the user gives it: a host (a name, an IPv4
/// address, or an IPv6 address in brackets) and an optional port; no scheme, path, user
/// or spaces. parseServiceAddress makes it.
class ServiceAddress final {
 public:
  /// Tells what the host is.
  enum class HostKind { Name, Ipv4, Ipv6 };

  /// Returns the host as typed, an IPv6 address without its brackets.
  const std::string& host() const { return host_; }
  HostKind hostKind() const { return kind_; }
  /// Returns the port typed, or 80 when none is.
  int port() const { return port_; }
  /// Returns "host:port" as typed (the port only when one was, an IPv6 host in brackets),
  /// which serves as the request URL's authority and the About dialog's site.
  const std::string& authority() const { return authority_; }
  /// Whether the host is this machine's loopback: localhost (or a name under
  /// it), 127.0.0.0/8, ::1 (or an IPv4-mapped loopback address).
  bool isLoopback() const;

  friend std::optional<ServiceAddress> parseServiceAddress(std::string_view text);

 private:
  ServiceAddress() = default;

  std::string host_;
  HostKind kind_ = HostKind::Name;
  int port_ = 80;
  std::string authority_;
};

/// Reads the address in text; returns std::nullopt when it is not one: a host name is
/// dot-separated labels of ASCII letters, digits, "-" and "_" (1 to 63 each,
/// neither starting nor ending with "-", 253 in all), its last label not all
/// digits; an IPv4 address is four decimal numbers 0 to 255 without leading
/// zeros; an IPv6 address (in brackets) has no zone; a port, after ":", is 1 to
/// 65535 in at most five decimal digits.
std::optional<ServiceAddress> parseServiceAddress(std::string_view text);

}  // namespace sonarix
