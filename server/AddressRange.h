#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace sonarix {

/// Holds an IP address as 16 bytes: an IPv6 one as it is, an IPv4 one mapped into IPv6
/// (::ffff:a.b.c.d), so that one comparison serves both families.
using IpAddress = std::array<unsigned char, 16>;

/// Holds a range of IP addresses, "192.168.0.0/16" or "fc00::/7" (an IPv4 range as its IPv4-mapped
/// IPv6 range).
struct AddressRange {
  IpAddress first{};
  int prefixBits = 128;

  /// Tells whether the address lies in the range.
  bool contains(const IpAddress& address) const;
  bool operator==(const AddressRange&) const = default;
};

/// Reads an address, "192.168.1.5" or "fe80::1" (an IPv6 one may stand in brackets).
std::optional<IpAddress> parseIpAddress(std::string_view text);

/// Reads a range in CIDR form ("10.0.0.0/8", "2001:db8::/32") or a single address; the bits
/// after the prefix may be anything.
std::optional<AddressRange> parseAddressRange(std::string_view text);

/// Lists the ranges of a home network that a shared listener answers without being told:
/// loopback, the private ranges (10/8, 172.16/12, 192.168/16, fc00::/7) and link-local ones
/// (169.254/16, fe80::/10).
const std::vector<AddressRange>& homeAddressRanges();

/// Tells whether the address is a loopback one (127/8, ::1).
bool isLoopbackAddress(const IpAddress& address);

}  // namespace sonarix
