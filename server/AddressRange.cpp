/*
 * Parses addresses and CIDR ranges and tests membership. IPv4 is held in the IPv6-mapped form
 * ::ffff:a.b.c.d, so one comparison of 16 bytes serves both families and a mapped address equals
 * its plain IPv4 form.
 */
#include "AddressRange.h"

#include <arpa/inet.h>

#include <cstring>
#include <string>

#include "TextFunctions.h"

namespace sonarix {

namespace {

constexpr int kMappedPrefixBits = 96;

}  // namespace

bool AddressRange::contains(const IpAddress& address) const {
  const int whole = prefixBits / 8;
  if (std::memcmp(first.data(), address.data(), static_cast<std::size_t>(whole)) != 0) return false;
  const int rest = prefixBits % 8;
  // Needed for a 128-bit prefix too, where index 16 would be past the end.
  if (rest == 0) return true;
  const auto mask = static_cast<unsigned char>(0xFF << (8 - rest));
  return (first[static_cast<std::size_t>(whole)] & mask) ==
         (address[static_cast<std::size_t>(whole)] & mask);
}

std::optional<IpAddress> parseIpAddress(std::string_view text) {
  if (text.size() > 2 && text.front() == '[' && text.back() == ']')
    text = text.substr(1, text.size() - 2);
  // inet_pton needs a zero-ended string, which a view need not be.
  const std::string zeroEnded(text);
  IpAddress address{};
  in_addr v4{};
  if (inet_pton(AF_INET, zeroEnded.c_str(), &v4) == 1) {
    address[10] = 0xFF;
    address[11] = 0xFF;
    std::memcpy(address.data() + 12, &v4, 4);
    return address;
  }
  if (inet_pton(AF_INET6, zeroEnded.c_str(), address.data()) == 1) return address;
  return std::nullopt;
}

std::optional<AddressRange> parseAddressRange(std::string_view text) {
  const std::size_t slash = text.find('/');
  const std::string_view addressText = text.substr(0, slash);
  const std::optional<IpAddress> address = parseIpAddress(addressText);
  if (!address) return std::nullopt;
  const bool v4 = addressText.find(':') == std::string_view::npos;
  AddressRange range;
  range.first = *address;
  range.prefixBits = 128;
  if (slash != std::string_view::npos) {
    const std::optional<int> bits = parseNumber<int>(text.substr(slash + 1));
    if (!bits || *bits < 0 || *bits > (v4 ? 32 : 128)) return std::nullopt;
    range.prefixBits = v4 ? kMappedPrefixBits + *bits : *bits;
  }
  return range;
}

const std::vector<AddressRange>& homeAddressRanges() {
  // The two loopback ranges must stay first: isLoopbackAddress takes them by index.
  static const std::vector<AddressRange> ranges = [] {
    std::vector<AddressRange> list;
    for (const char* text : {"127.0.0.0/8", "::1/128", "10.0.0.0/8", "172.16.0.0/12",
                             "192.168.0.0/16", "fc00::/7", "169.254.0.0/16", "fe80::/10"})
      list.push_back(*parseAddressRange(text));
    return list;
  }();
  return ranges;
}

bool isLoopbackAddress(const IpAddress& address) {
  const auto& ranges = homeAddressRanges();
  return ranges[0].contains(address) || ranges[1].contains(address);
}

}  // namespace sonarix
