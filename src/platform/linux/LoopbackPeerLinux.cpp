// The owner of a loopback server's socket as Linux tells it: by one lookup of
// that socket in the kernel's socket diagnostics, or in its table of TCP sockets.
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>

#include "LoopbackPeer.h"

namespace sonarix {

std::optional<unsigned> serverOwnerByLookup(const SocketEnd& ours, const SocketEnd& theirs) {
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
}

bool serverIsOurs(const SocketEnd& ours, const SocketEnd& theirs) {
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
}

}  // namespace sonarix
