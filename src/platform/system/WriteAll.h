#pragma once

#include <string_view>

namespace sonarix {

/// Writes all of bytes to the file descriptor fd, a pipe (a helper process's end
/// of its pipe to the tray program) or a stream socket (the single instance's),
/// going on after interruptions. Returns false when fd takes no more: the reader has
/// gone. A socket's reader that has gone raises no SIGPIPE; a helper process
/// ignores SIGPIPE for its pipe.
bool writeAll(int fd, std::string_view bytes);

}  // namespace sonarix
