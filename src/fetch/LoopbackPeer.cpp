#include "LoopbackPeer.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <istream>
#include <sstream>

#if defined(_WIN32)
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <unistd.h>
#endif
#if defined(__linux__)
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#endif

namespace sonarix {
namespace {

// The kernel's table gives a socket in TIME_WAIT this state; such an entry names user
// 0, whoever held the socket.
constexpr std::string_view kTimeWait = "06";

// Returns the bytes of address, 4 for IPv4 and 16 for IPv6; nullopt when it is neither.
std::optional<std::vector<unsigned char>> addressBytes(std::string_view address) {
  const std::string text(address);
  std::array<unsigned char, 16> bytes{};
  if (inet_pton(AF_INET, text.c_str(), bytes.data()) == 1)
    return std::vector<unsigned char>(bytes.begin(), bytes.begin() + 4);
  if (inet_pton(AF_INET6, text.c_str(), bytes.data()) == 1)
    return std::vector<unsigned char>(bytes.begin(), bytes.end());
  return std::nullopt;
}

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

std::optional<unsigned> serverOwnerByLookup(const SocketEnd& ours, const SocketEnd& theirs) {
#if defined(__linux__)
  const auto ourBytes = addressBytes(ours.address);
  const auto theirBytes = addressBytes(theirs.address);
  if (!ourBytes || !theirBytes || ourBytes->size() != theirBytes->size()) return std::nullopt;
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST;  // asks for one socket, not a dump of them all
  message.request.sdiag_family = theirBytes->size() == 16 ? AF_INET6 : AF_INET;
  message.request.sdiag_protocol = IPPROTO_TCP;
  message.request.idiag_states = ~0u;
  // Asks for the server's socket: its own end is theirs, the other end ours.
  message.request.id.idiag_sport = htons(std::uint16_t(theirs.port));
  message.request.id.idiag_dport = htons(std::uint16_t(ours.port));
  std::memcpy(message.request.id.idiag_src, theirBytes->data(), theirBytes->size());
  std::memcpy(message.request.id.idiag_dst, ourBytes->data(), ourBytes->size());
  message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

  const int diag = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (diag < 0) return std::nullopt;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  alignas(nlmsghdr) char answer[8192];
  ssize_t received = -1;
  if (::sendto(diag, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel),
               sizeof kernel) == ssize_t(sizeof message)) {
    // The kernel answers while it takes the request: the answer is there by now.
    do {
      received = ::recv(diag, answer, sizeof answer, MSG_DONTWAIT);
    } while (received < 0 && errno == EINTR);
  }
  ::close(diag);
  const auto* header = reinterpret_cast<const nlmsghdr*>(answer);
  if (received < 0 || !NLMSG_OK(header, std::size_t(received)) ||
      header->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
      header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
    return std::nullopt;
  const auto* socket = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
  if (socket->id.idiag_sport != message.request.id.idiag_sport ||
      socket->id.idiag_dport != message.request.id.idiag_dport)
    return std::nullopt;
  // A connection not yet completed on the server's side, or one in TIME_WAIT,
  // is told as user 0 whoever holds it.
  if (socket->idiag_state == TCP_SYN_RECV || socket->idiag_state == TCP_TIME_WAIT)
    return std::nullopt;
  return unsigned(socket->idiag_uid);
#else
  (void)ours;
  (void)theirs;
  return std::nullopt;
#endif
}

bool serverIsOurs(const SocketEnd& ours, const SocketEnd& theirs) {
#if defined(__linux__)
  if (const std::optional<unsigned> owner = serverOwnerByLookup(ours, theirs))
    return *owner == unsigned(getuid());
  const auto bytes = addressBytes(theirs.address);
  if (!bytes) return false;
  const bool ipv6 = bytes->size() == 16;
  std::ifstream table(ipv6 ? "/proc/net/tcp6" : "/proc/net/tcp");
  if (!table) return false;
  // Looks for the server's socket: its local end is theirs, its remote end ours.
  const auto owners = connectionOwners(table, theirs, ours, ipv6);
  if (!owners || owners->empty()) return false;
  for (const unsigned owner : *owners)
    if (owner != unsigned(getuid())) return false;
  return true;
#else
  (void)ours;
  (void)theirs;
  return true;
#endif
}

}  // namespace sonarix
