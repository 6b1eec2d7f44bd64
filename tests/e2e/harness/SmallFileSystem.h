#pragma once

#include <cstddef>
#include <filesystem>

namespace sonarix::e2e {

/// Moves the calling process into a mount namespace of its own, whose mounts no
/// other process sees, so that a test may mount small file systems over its
/// folders; the processes it starts from now on share it. It must be called
/// before any other thread exists. It returns false when the system does not
/// allow it (no privilege); such a test is then left out.
bool enterPrivateMounts();

/// Mounts a tmpfs of a few KiB over a folder for as long as it lives, so that a
/// test can fill it and see what a program does on a full disk.
class SmallFileSystem final {
 public:
  /// Mounts the file system over `folder`, created when missing; throws
  /// std::system_error when it cannot be mounted.
  SmallFileSystem(const std::filesystem::path& folder, std::size_t sizeKiB);
  ~SmallFileSystem();
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  /// Writes a file that takes every block left, so that the next write there fails.
  void fill() const;

 private:
  std::filesystem::path folder_;
};

}  // namespace sonarix::e2e
