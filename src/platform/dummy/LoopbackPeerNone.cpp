// Where the kernel tells no owner of a socket (Windows, macOS), no lookup finds
// one, and every loopback server counts as the user's own.
#include "LoopbackPeer.h"

namespace sonarix {

std::optional<unsigned> serverOwnerByLookup(const SocketEnd&, const SocketEnd&) {
  return std::nullopt;
}

bool serverIsOurs(const SocketEnd&, const SocketEnd&) {
  return true;
}

}  // namespace sonarix
