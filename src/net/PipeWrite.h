#pragma once

#include <string_view>

namespace sonarix {

/// Writes all of bytes to the file descriptor fd (a helper process's end of
/// its pipe to the tray program), going on after interruptions. Stops quietly
/// when fd takes no more: the tray program has gone, and the end of the
/// helper's input tells it so.
void writeAll(int fd, std::string_view bytes);

}  // namespace sonarix
