#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sonarix {

// These functions tell who holds the other end of a TCP connection on this computer's
// loopback addresses. Every user of the computer may listen there, so a search sent to
// a loopback port could reach a server that another user started on it first;
// the kernel tells whose socket accepted the connection, by a lookup of that
// one socket (sock_diag on Linux) or in its table of TCP sockets
// (/proc/net/tcp and /proc/net/tcp6).

/// Describes one end of a TCP connection: an IPv4 or IPv6 address in text form
/// ("127.0.0.1", "::1") and a port.
struct SocketEnd {
  std::string address;
  int port = 0;
};

/// Returns the bytes of address (text form), 4 for IPv4 and 16 for IPv6; nullopt
/// when it is neither.
std::optional<std::vector<unsigned char>> addressBytes(std::string_view address);

/// Whether address (text form) is a loopback address: 127.0.0.0/8, ::1, or
/// an IPv4 loopback address mapped into IPv6 (::ffff:127.0.0.0/104).
bool isLoopbackAddress(std::string_view address);

/// Returns the owners (user ids) of the sockets in table, the text of /proc/net/tcp
/// or /proc/net/tcp6 read a line at a time, whose local end is `local` and
/// whose remote end is `remote`: the sockets that are, or are being,
/// connected from remote to local. Entries in TIME_WAIT, which tell no owner,
/// are left out. Returns nullopt when an end's address cannot be read or is of the
/// other table's family.
std::optional<std::vector<unsigned>> connectionOwners(std::istream& table, const SocketEnd& local,
                                                      const SocketEnd& remote, bool ipv6);

/// Returns the owner (user id) of the server's socket of the connection from ours to
/// theirs, found by one exact lookup in the kernel's socket diagnostics (Linux's
/// netlink sock_diag), which costs the same however many sockets there are.
/// Returns nullopt when they cannot tell: no such interface, no such socket, or one
/// whose owner they do not report (a connection the server's kernel has not
/// completed yet, or one in TIME_WAIT).
std::optional<unsigned> serverOwnerByLookup(const SocketEnd& ours, const SocketEnd& theirs);

/// Whether the server end of the connection from ours to theirs (theirs a
/// loopback address) belongs to the user this process runs as: by the exact
/// lookup (serverOwnerByLookup()), or, where that cannot tell, by the kernel's
/// table of TCP sockets, where every socket found for that connection must be
/// the user's, and at least one must be found. Returns false when neither can tell;
/// outside Linux, where there is neither, it returns true.
bool serverIsOurs(const SocketEnd& ours, const SocketEnd& theirs);

}  // namespace sonarix
