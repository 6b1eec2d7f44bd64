/*
 * Loops because one write() may take only part of the bytes.
 */
#include "PipeWrite.h"

#include <cerrno>
#include <cstddef>

#include <unistd.h>

namespace sonarix {

void writeAll(int fd, std::string_view bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    // EINTR means nothing was written, so the same bytes are offered again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    written += std::size_t(n);
  }
}

}  // namespace sonarix
