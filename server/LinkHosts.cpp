/*
 * Decides which host name stands for the server in the answer to a request. The name the client
 * asked for is kept only if it matches one the server is known by; otherwise a configured or
 * built-in fallback takes its place. Names are compared in lower case, so the constructor lowers
 * its own once and forRequest() lowers the asked one.
 */
#include "LinkHosts.h"

#include <unistd.h>

#include <optional>

#include "SearchServer.h"
#include "TextFunctions.h"

namespace sonarix {

namespace {

constexpr int kHttpPort = 80;

// Splits "name:port", "name", "[v6]:port" or "[v6]"; gives nothing when a port is there but is
// not a number of 1 to 65535, so that no other text passes as a port.
std::optional<std::pair<std::string_view, int>> splitHost(std::string_view host) {
  const std::size_t bracket = host.rfind(']');
  const std::size_t colon = host.rfind(':');
  // In "[::1]" the last colon lies inside the brackets and so starts no port; "[::1]:8080" splits
  // into "[::1]" and 8080, brackets kept.
  if (colon == std::string_view::npos || (bracket != std::string_view::npos && colon < bracket))
    return std::pair{host, kHttpPort};
  const std::string_view portText = host.substr(colon + 1);
  if (portText.empty() || portText.size() > 5 ||
      portText.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  const std::optional<int> port = parseNumber<int>(portText);
  // Five digits can still exceed the range, as 99999 does.
  if (!port || *port < 1 || *port > 65535) return std::nullopt;
  return std::pair{host.substr(0, colon), *port};
}

}  // namespace

LinkHosts::LinkHosts(std::string tcpDefault, std::string publicHost, std::string machineName)
    : tcpDefault_(std::move(tcpDefault)),
      publicHost_(asciiLower(publicHost)),
      machineName_(asciiLower(machineName)) {}

std::string LinkHosts::forRequest(std::string_view host, const RequestPlace& place) const {
  const std::string asked = asciiLower(trim(host, " \t"));
  const std::string fallback = !publicHost_.empty() ? publicHost_
                               : place.localSocket  ? std::string(kSearchServerHost)
                                                    : tcpDefault_;
  if (asked.empty()) return fallback;
  // Compared whole, before any split, so a public host is accepted whatever port it names.
  if (!publicHost_.empty() && asked == publicHost_) return asked;
  if (place.localSocket) return asked == kSearchServerHost ? asked : fallback;
  const auto split = splitHost(asked);
  // A name without a port counts as port 80, so it passes only when place.port is 80.
  if (!split || split->second != place.port) return fallback;
  const std::string_view name = split->first;
  const bool known =
      name == place.address || (place.loopback && name == "localhost") ||
      (!machineName_.empty() && (name == machineName_ || name == machineName_ + ".local"));
  return known ? asked : fallback;
}

std::string machineHostName() {
  // The last byte stays zero, which ends the name even if gethostname() cuts it without a
  // terminator.
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return asciiLower(name);
}

}  // namespace sonarix
