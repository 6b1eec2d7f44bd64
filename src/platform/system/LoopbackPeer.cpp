#include "LoopbackPeer.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <istream>
#include <sstream>

// inet_pton is declared in a header of each system's own.
#if defined(_WIN32)
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

namespace sonarix {
namespace {

// The kernel's table gives a socket in TIME_WAIT this state; such an entry names user
// 0, whoever held the socket.
constexpr std::string_view kTimeWait = "06";

}  // namespace

std::optional<std::vector<unsigned char>> addressBytes(std::string_view address) {
  const std::string text(address);
  std::array<unsigned char, 16> bytes{};
  if (inet_pton(AF_INET, text.c_str(), bytes.data()) == 1)
    return std::vector<unsigned char>(bytes.begin(), bytes.begin() + 4);
  if (inet_pton(AF_INET6, text.c_str(), bytes.data()) == 1)
    return std::vector<unsigned char>(bytes.begin(), bytes.end());
  return std::nullopt;
}

namespace {

// Writes an end as the kernel's table does: each group of four bytes of the
// address as one number in this machine's byte order, in eight hexadecimal
// digits, then a colon and the port in four.
std::optional<std::string> tableForm(const SocketEnd& end, bool ipv6) {
  const auto bytes = addressBytes(end.address);
  if (!bytes || bytes->size() != (ipv6 ? 16u : 4u) || end.port < 0 || end.port > 0xFFFF)
    return std::nullopt;
  std::string form;
  char group[9];
  for (std::size_t at = 0; at < bytes->size(); at += 4) {
    std::uint32_t word = 0;
    std::memcpy(&word, bytes->data() + at, 4);
    std::snprintf(group, sizeof group, "%08X", unsigned(word));
    form += group;
  }
  char port[6];
  std::snprintf(port, sizeof port, "%04X", unsigned(end.port));
  return form + ':' + port;
}

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

bool isLoopbackAddress(std::string_view address) {
  const auto bytes = addressBytes(address);
  if (!bytes) return false;
  if (bytes->size() == 4) return (*bytes)[0] == 127;
  static constexpr unsigned char kLoopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  static constexpr unsigned char kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  if (std::memcmp(bytes->data(), kLoopback, 16) == 0) return true;
  return std::memcmp(bytes->data(), kMappedPrefix, 12) == 0 && (*bytes)[12] == 127;
}

std::optional<std::vector<unsigned>> connectionOwners(std::istream& table, const SocketEnd& local,
                                                      const SocketEnd& remote, bool ipv6) {
  const auto localForm = tableForm(local, ipv6);
  const auto remoteForm = tableForm(remote, ipv6);
  if (!localForm || !remoteForm) return std::nullopt;
  std::vector<unsigned> owners;
  // Reads a line at a time: on a busy machine the table holds thousands of entries.
  std::string line;
  std::getline(table, line);  // skips the column titles
  while (std::getline(table, line)) {
    // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid ...
    std::istringstream fields(line);
    std::string slot, localEnd, remoteEnd, state, queues, timer, retransmits, uid;
    if (!(fields >> slot >> localEnd >> remoteEnd >> state >> queues >> timer >> retransmits >>
          uid))
      continue;
    if (!sameIgnoringCase(localEnd, *localForm) || !sameIgnoringCase(remoteEnd, *remoteForm))
      continue;
    if (state == kTimeWait) continue;
    unsigned owner = 0;
    if (std::sscanf(uid.c_str(), "%u", &owner) != 1) continue;
    owners.push_back(owner);
  }
  return owners;
}

}  // namespace sonarix
