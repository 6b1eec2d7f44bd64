/*
 * Turns typed text into a checked host and port, and tells whether that host is this machine.
 * parseServiceAddress splits the text first, at the closing bracket or the first colon, then lets
 * ipv6Bytes, ipv4Bytes or isHostName judge the host and decimal the port. The byte parsers serve
 * twice: they validate while parsing, and isLoopback runs them again on the stored host, where the
 * stored kind guarantees that they succeed. No name is looked up, so the answers rest on the
 * spelling alone.
 */
#include "ServiceAddress.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace sonarix {

namespace {

constexpr std::size_t kMaxHostName = 253;
constexpr std::size_t kMaxLabel = 63;

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

bool isHexDigit(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Needs a character that isHexDigit has accepted; for others the result means nothing.
int hexValue(char c) {
  if (isDigit(c)) return c - '0';
  return (c >= 'a' ? c - 'a' : c - 'A') + 10;
}

bool isLabelChar(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
}

bool allDigits(std::string_view text) {
  for (char c : text)
    if (!isDigit(c)) return false;
  // Empty text is not a number, so decimal refuses a missing part or port.
  return !text.empty();
}

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

/// Reads a decimal number of at most maxDigits digits, without a leading zero unless
/// leadingZeros; returns -1 when the text is not one.
long decimal(std::string_view text, std::size_t maxDigits, bool leadingZeros) {
  // The length is checked before the arithmetic, so value cannot overflow with the limits of 3 and
  // 5 digits used here.
  if (!allDigits(text) || text.size() > maxDigits) return -1;
  if (!leadingZeros && text.size() > 1 && text.front() == '0') return -1;
  long value = 0;
  for (char c : text) value = value * 10 + (c - '0');
  return value;
}

std::optional<std::array<std::uint8_t, 4>> ipv4Bytes(std::string_view text) {
  std::array<std::uint8_t, 4> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::size_t dot = i + 1 < bytes.size() ? text.find('.') : text.size();
    if (dot == std::string_view::npos) return std::nullopt;
    const long part = decimal(text.substr(0, dot), 3, false);
    if (part < 0 || part > 255) return std::nullopt;
    bytes[i] = static_cast<std::uint8_t>(part);
    // The last part has no dot behind it, so skipping one there would run past the end of the
    // text.
    text.remove_prefix(dot == text.size() ? dot : dot + 1);
  }
  return bytes;
}

/// Returns the 16 bytes of an IPv6 address in text form (groups of up to four hex
/// digits, at most one "::", an IPv4 address in the last 32 bits allowed).
std::optional<std::array<std::uint8_t, 16>> ipv6Bytes(std::string_view text) {
  std::array<std::uint16_t, 8> groups{};
  std::size_t count = 0;
  std::optional<std::size_t> gap;  // tells where "::" stands, in groups
  if (text.starts_with("::")) {
    gap = 0;
    text.remove_prefix(2);
  }
  while (!text.empty()) {
    // All eight groups are filled and text remains, so this stops before a ninth is written.
    if (count == groups.size()) return std::nullopt;
    const std::size_t end = text.find(':');
    const std::string_view piece = text.substr(0, end);
    if (end == std::string_view::npos && piece.find('.') != std::string_view::npos) {
      // Reads the last 32 bits as an IPv4 address.
      const auto v4 = ipv4Bytes(piece);
      // An IPv4 tail fills two groups, so at most six may stand before it.
      if (!v4 || count + 2 > groups.size()) return std::nullopt;
      groups[count++] = static_cast<std::uint16_t>((*v4)[0] << 8 | (*v4)[1]);
      groups[count++] = static_cast<std::uint16_t>((*v4)[2] << 8 | (*v4)[3]);
      text = {};
      break;
    }
    if (piece.empty() || piece.size() > 4) return std::nullopt;
    std::uint16_t group = 0;
    for (char c : piece) {
      if (!isHexDigit(c)) return std::nullopt;
      // Four hex digits at most, checked above, fit the 16 bits without loss.
      group = static_cast<std::uint16_t>(group << 4 | hexValue(c));
    }
    groups[count++] = group;
    if (end == std::string_view::npos) {
      text = {};
    } else if (text.substr(end).starts_with("::")) {
      if (gap) return std::nullopt;
      gap = count;
      // The text may be empty now, as in "1::"; the loop then ends with the gap after the last
      // group.
      text.remove_prefix(end + 2);
    } else {
      text.remove_prefix(end + 1);
      if (text.empty()) return std::nullopt;  // refuses a single ":" at the end
    }
  }
  // Without "::" there must be exactly eight groups; with it at most seven, so the gap stands for
  // at least one zero group.
  if (gap ? count == groups.size() : count != groups.size()) return std::nullopt;
  std::array<std::uint16_t, 8> full{};
  const std::size_t tail = gap ? count - *gap : 0;
  const std::size_t head = gap ? *gap : count;
  for (std::size_t i = 0; i < head; ++i) full[i] = groups[i];
  // Moves the groups behind the gap to the end. For "fe80::1:2" head is 1 and tail is 2, so
  // full[0] is fe80, full[6] is 1, full[7] is 2 and the rest stay zero.
  for (std::size_t i = 0; i < tail; ++i) full[full.size() - tail + i] = groups[head + i];
  std::array<std::uint8_t, 16> bytes{};
  for (std::size_t i = 0; i < full.size(); ++i) {
    bytes[2 * i] = static_cast<std::uint8_t>(full[i] >> 8);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(full[i] & 0xFF);
  }
  return bytes;
}

bool isHostName(std::string_view name) {
  if (name.empty() || name.size() > kMaxHostName) return false;
  std::string_view lastLabel;
  while (true) {
    const std::size_t dot = name.find('.');
    const std::string_view label = name.substr(0, dot);
    // A dot at the end leaves an empty last label, so "localhost." is refused.
    if (label.empty() || label.size() > kMaxLabel) return false;
    if (label.front() == '-' || label.back() == '-') return false;
    for (char c : label)
      if (!isLabelChar(c)) return false;
    lastLabel = label;
    if (dot == std::string_view::npos) break;
    name.remove_prefix(dot + 1);
  }
  // A name ending in a number, decimal or hex, would be taken for an IPv4
  // address in another form (inet_aton's and URL parsers').
  const bool hex = lastLabel.size() > 2 && lastLabel[0] == '0' && lower(lastLabel[1]) == 'x' &&
                   std::all_of(lastLabel.begin() + 2, lastLabel.end(), isHexDigit);
  return !allDigits(lastLabel) && !hex;
}

}  // namespace

bool ServiceAddress::isLoopback() const {
  switch (kind_) {
    case HostKind::Name: {
      constexpr std::string_view kLocalhost = "localhost";
      constexpr std::string_view kUnderLocalhost = ".localhost";
      // Comparing with the leading dot keeps "mylocalhost" out, and the size test demands
      // something before that dot.
      return equalsIgnoringCase(host_, kLocalhost) ||
             (host_.size() > kUnderLocalhost.size() &&
              equalsIgnoringCase(
                  std::string_view(host_).substr(host_.size() - kUnderLocalhost.size()),
                  kUnderLocalhost));
    }
    case HostKind::Ipv4:
      return ipv4Bytes(host_)->front() == 127;
    case HostKind::Ipv6: {
      const std::array<std::uint8_t, 16> bytes = *ipv6Bytes(host_);
      bool zeros = true;
      for (std::size_t i = 0; i < 10; ++i) zeros = zeros && bytes[i] == 0;
      const bool mapped = zeros && bytes[10] == 0xFF && bytes[11] == 0xFF;
      const bool one = zeros && bytes[10] == 0 && bytes[11] == 0 && bytes[12] == 0 &&
                       bytes[13] == 0 && bytes[14] == 0 && bytes[15] == 1;
      return one || (mapped && bytes[12] == 127);
    }
  }
  return false;
}

std::optional<ServiceAddress> parseServiceAddress(std::string_view text) {
  ServiceAddress address;
  std::string_view host;
  std::string_view rest;
  if (text.starts_with('[')) {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = text.substr(1, close - 1);
    if (!ipv6Bytes(host)) return std::nullopt;
    address.kind_ = ServiceAddress::HostKind::Ipv6;
    rest = text.substr(close + 1);
  } else {
    const std::size_t colon = text.find(':');
    host = text.substr(0, colon);
    // The colon stays in rest, so "host:" differs from "host": the first reaches decimal with
    // empty text and is refused, the second keeps port 80.
    rest = colon == std::string_view::npos ? std::string_view{} : text.substr(colon);
    if (ipv4Bytes(host))
      address.kind_ = ServiceAddress::HostKind::Ipv4;
    else if (isHostName(host))
      address.kind_ = ServiceAddress::HostKind::Name;
    else
      return std::nullopt;
  }
  if (!rest.empty()) {
    if (rest.front() != ':') return std::nullopt;
    // Leading zeros are allowed here: "00080" gives port 80, while the authority keeps the digits
    // as typed.
    const long port = decimal(rest.substr(1), 5, true);
    if (port < 1 || port > 65535) return std::nullopt;
    address.port_ = static_cast<int>(port);
  }
  // host is a view into text, so both strings are copied for the address to outlive it.
  address.host_ = std::string(host);
  address.authority_ = std::string(text);
  return address;
}

}  // namespace sonarix
