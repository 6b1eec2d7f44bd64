#include "e2e/harness/TempDir.h"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

namespace sonarix::e2e {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "sonarix-e2e-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr)
    throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempDir::subdir(const std::string& name, std::filesystem::perms perms) const {
  const auto dir = path_ / name;
  std::filesystem::create_directories(dir);
  std::filesystem::permissions(dir, perms);
  return dir;
}

}  // namespace sonarix::e2e
