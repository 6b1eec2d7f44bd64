#pragma once

#include <filesystem>

namespace sonarix::e2e {

/// Makes a fresh directory under the system's temporary directory and removes
/// it with everything in it when the object goes.
class TempDir final {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  /// Returns the directory's path.
  const std::filesystem::path& path() const { return path_; }
  /// Returns a subdirectory, created if missing, with the given permissions.
  std::filesystem::path subdir(
      const std::string& name,
      std::filesystem::perms perms = std::filesystem::perms::owner_all) const;

 private:
  std::filesystem::path path_;
};

}  // namespace sonarix::e2e
