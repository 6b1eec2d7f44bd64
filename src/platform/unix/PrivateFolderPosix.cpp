#include <sys/stat.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "PrivateFolder.h"

namespace sonarix {

bool makePrivateFolder(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::error_code error;
  std::vector<fs::path> missing;
  for (fs::path p = folder.lexically_normal(); !p.empty() && !fs::exists(p, error);
       p = p.parent_path()) {
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  int failure = 0;
  // Each is made with its mode at once: no moment passes in which another user could open it.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it)
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) failure = errno;
  if (fs::is_directory(folder, error)) return true;
  errno = failure != 0 ? failure : ENOTDIR;
  return false;
}

}  // namespace sonarix
