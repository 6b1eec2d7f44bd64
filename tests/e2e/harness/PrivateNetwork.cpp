/*
 * Detaches the calling thread into a new network namespace and raises its loopback interface
 * through a throwaway socket.
 */
#include "e2e/harness/PrivateNetwork.h"

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace sonarix::e2e {

bool enterPrivateNetwork() {
  if (unshare(CLONE_NEWNET) != 0) return false;
  // A new namespace's loopback interface starts down.
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  if (up) {
    // The flags were read first so that setting IFF_UP keeps the others.
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    up = ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  }
  close(fd);
  return up;
}

}  // namespace sonarix::e2e
