/*
 * Opens the /proc namespace files of a host's holder process in the parent, so that after fork
 * enter() needs only setns() on each descriptor. With no host the list is empty and enter()
 * succeeds at once.
 */
#include "support/homenet/HostNamespaces.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include "support/homenet/Host.h"

namespace sonarix::homenet {

HostNamespaces::HostNamespaces(const Host* host) {
  if (host == nullptr) return;
  for (const char* kind : {"net", "uts", "mnt"}) {
    const std::string path = "/proc/" + std::to_string(host->holder()) + "/ns/" + kind;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      const std::string reason = std::strerror(errno);
      // The destructor will not run after the throw, so the files opened so far are closed here.
      for (const int open : files_) ::close(open);
      throw std::runtime_error("cannot open " + path + ": " + reason);
    }
    files_.push_back(fd);
  }
}

HostNamespaces::~HostNamespaces() {
  for (const int fd : files_) ::close(fd);
}

bool HostNamespaces::enter() const {
  for (const int fd : files_)
    if (::setns(fd, 0) != 0) return false;
  return true;
}

}  // namespace sonarix::homenet
