/*
 * Sends a whole buffer to a descriptor, looping over partial writes and falling back from send to
 * write when the descriptor is no socket.
 */
#include "WriteAll.h"

#include <cerrno>
#include <cstddef>

#include <unistd.h>
#if !defined(_WIN32)
#include <sys/socket.h>
#endif

namespace sonarix {

bool writeAll(int fd, std::string_view bytes) {
#if defined(_WIN32)
  bool socket = false;
#else
  bool socket = true;  // until the descriptor turns out to be none
#endif
  std::size_t written = 0;
  while (written < bytes.size()) {
    const char* data = bytes.data() + written;
    const std::size_t left = bytes.size() - written;
    ssize_t n = 0;
#if !defined(_WIN32)
    if (socket) {
      // With MSG_NOSIGNAL a closed peer gives the error EPIPE; without it SIGPIPE would by default
      // end the process.
      n = ::send(fd, data, left, MSG_NOSIGNAL);
      if (n < 0 && errno == ENOTSOCK) {
        socket = false;
        continue;
      }
    }
#endif
    if (!socket) n = ::write(fd, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    written += std::size_t(n);
  }
  return true;
}

}  // namespace sonarix
