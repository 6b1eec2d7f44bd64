#pragma once

#include <filesystem>

namespace sonarix::e2e {

/// A fresh directory under the system's temporary directory, removed with
/// everything in it when the object goes.
class TempDir final {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  /// The directory's path.
  const std::filesystem::path& Path() const { return path_; }
  /// A subdirectory, created if missing, with the given permissions.
  std::filesystem::path Subdir(const std::string& name,
                               std::filesystem::perms perms = std::filesystem::perms::owner_all) const;

 private:
  std::filesystem::path path_;
};

}  // namespace sonarix::e2e
