#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace sonarix {

/// Makes the listening Unix socket of a service started by hand at the user's socket path, the
/// way systemd's socket unit would: its folder 0700, the socket 0600. A socket file that no
/// service answers on (left by one that died) is replaced; one that a live service answers on is
/// not taken. The socket file goes when the object does, if it is still the one made here.
class UserSocket final {
 public:
  explicit UserSocket(std::filesystem::path path);
  ~UserSocket();
  UserSocket(const UserSocket&) = delete;
  UserSocket& operator=(const UserSocket&) = delete;

  /// Returns the listening socket, which the caller then owns, or -1 with error() saying why.
  int listen();
  const std::string& error() const { return error_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::string error_;
  bool made_ = false;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

}  // namespace sonarix
