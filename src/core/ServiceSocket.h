#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sonarix {

/// Limits the path a Unix socket address holds (sockaddr_un's sun_path less its closing
/// zero byte).
inline constexpr std::size_t kMaxSocketPathBytes = 107;

/// Returns the socket of the user's own search service in the user's runtime folder
/// ($XDG_RUNTIME_DIR): runtimeDir + "/sonarix/search.sock". The runtime folder belongs to the
/// user alone, so no other local user can connect to the socket or take its name first. Gives ""
/// when runtimeDir is not an absolute path or the socket's path would not fit a socket address.
std::string userServiceSocket(std::string_view runtimeDir);

}  // namespace sonarix
