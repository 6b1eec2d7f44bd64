/*
 * Builds the socket's path from text alone, without touching the file system.
 */
#include "ServiceSocket.h"

namespace sonarix {

std::string userServiceSocket(std::string_view runtimeDir) {
  if (!runtimeDir.starts_with('/')) return {};
  while (runtimeDir.size() > 1 && runtimeDir.ends_with('/')) runtimeDir.remove_suffix(1);
  std::string path(runtimeDir);
  // The root folder is already a slash, so no second one is added.
  if (path != "/") path += '/';
  path += "sonarix/search.sock";
  if (path.size() > kMaxSocketPathBytes) return {};
  return path;
}

}  // namespace sonarix
