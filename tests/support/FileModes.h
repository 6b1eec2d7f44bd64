#pragma once

#include <sys/stat.h>

#include <filesystem>

namespace sonarix::test {

/// Returns the permission bits of what the path names, the link itself for a
/// link; 0 when nothing is there.
inline ::mode_t modeOf(const std::filesystem::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

/// Sets the process's umask while it lives (022 is what most systems give).
class Umask final {
 public:
  explicit Umask(::mode_t mask) : previous_(::umask(mask)) {}
  ~Umask() { ::umask(previous_); }
  Umask(const Umask&) = delete;
  Umask& operator=(const Umask&) = delete;

 private:
  ::mode_t previous_;
};

}  // namespace sonarix::test
