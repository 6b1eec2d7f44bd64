#include "WriteAll.h"

#include <io.h>

#include <cerrno>
#include <cstddef>

namespace sonarix {

// Windows raises no SIGPIPE: the runtime's write ends with an error when the
// reader has gone.
bool writeAll(int fd, std::string_view bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const int n = ::_write(fd, bytes.data() + written, unsigned(bytes.size() - written));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    written += std::size_t(n);
  }
  return true;
}

}  // namespace sonarix
