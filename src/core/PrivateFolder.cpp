#include "PrivateFolder.h"

#include <cerrno>
#include <system_error>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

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
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
#ifdef _WIN32
    if (!fs::create_directory(*it, error) && error)
      failure = error.default_error_condition().value();
#else
    // Made with its mode at once: no moment passes in which another user could open it.
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) failure = errno;
#endif
  }
  if (fs::is_directory(folder, error)) return true;
  errno = failure != 0 ? failure : ENOTDIR;
  return false;
}

}  // namespace sonarix
