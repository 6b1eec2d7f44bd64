#include <cerrno>
#include <system_error>

#include "PrivateFolder.h"

namespace sonarix {

// A folder Windows makes takes its parent's access rights, which keep a user's
// profile folders theirs.
bool makePrivateFolder(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::create_directories(folder, error);
  if (fs::is_directory(folder, error)) return true;
  errno = error ? error.default_error_condition().value() : ENOTDIR;
  return false;
}

}  // namespace sonarix
