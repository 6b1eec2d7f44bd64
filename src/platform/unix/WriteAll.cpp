#include "WriteAll.h"

#include <cerrno>
#include <cstddef>

#include <sys/socket.h>
#include <unistd.h>

namespace sonarix {

bool writeAll(int fd, std::string_view bytes) {
  bool socket = true;  // until the descriptor turns out to be none
  std::size_t written = 0;
  while (written < bytes.size()) {
    const char* data = bytes.data() + written;
    const std::size_t left = bytes.size() - written;
    ssize_t n = 0;
    if (socket) {
      // A socket whose reader has gone fails the call rather than raising SIGPIPE.
      n = ::send(fd, data, left, MSG_NOSIGNAL);
      if (n < 0 && errno == ENOTSOCK) {
        socket = false;
        continue;
      }
    }
    if (!socket) n = ::write(fd, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    written += std::size_t(n);
  }
  return true;
}

}  // namespace sonarix
