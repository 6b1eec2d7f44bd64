#include "XdgFolders.h"

#include <cstdlib>

namespace sonarix {

std::filesystem::path xdgFolder(const char* variable, const char* inHome) {
  if (const char* folder = std::getenv(variable); folder && *folder == '/') return folder;
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::filesystem::path(home) / inHome;
  return {};
}

}  // namespace sonarix
