#include "UserSocket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sonarix {

namespace {

std::string failure(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

bool addressOf(const std::filesystem::path& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  if (text.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return true;
}

// Tells whether a service answers on the socket file: a connection that is taken, or one that
// waits in a full queue, says so; a refused one says that no one listens there any more.
bool someoneAnswers(const sockaddr_un& address) {
  const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (probe < 0) return true;
  const int rc = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  const bool answers = rc == 0 || errno == EAGAIN || errno == EINPROGRESS;
  ::close(probe);
  return answers;
}

}  // namespace

UserSocket::UserSocket(std::filesystem::path path) : path_(std::move(path)) {}

UserSocket::~UserSocket() {
  struct stat info {};
  if (made_ && ::lstat(path_.c_str(), &info) == 0 && info.st_dev == device_ &&
      info.st_ino == inode_)
    ::unlink(path_.c_str());
}

int UserSocket::listen() {
  sockaddr_un address{};
  if (!addressOf(path_, address)) {
    error_ = "the socket path " + path_.string() + " is too long";
    return -1;
  }
  const std::filesystem::path folder = path_.parent_path();
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    error_ = failure("cannot make the folder " + folder.string());
    return -1;
  }
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) {
    error_ = folder.string() + " is not a folder of this user's";
    return -1;
  }
  if ((info.st_mode & 0777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) {
    error_ = failure("cannot make " + folder.string() + " the user's alone");
    return -1;
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error_ = failure("cannot make a Unix socket");
    return -1;
  }
  const auto fail = [&](std::string message) {
    error_ = std::move(message);
    ::close(fd);
    return -1;
  };
  for (int attempt = 0;; ++attempt) {
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) break;
    if (errno != EADDRINUSE || attempt > 0)
      return fail(failure("cannot listen on " + path_.string()));
    if (::lstat(path_.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode))
      return fail(path_.string() + " is there and is no socket; it is left alone");
    if (someoneAnswers(address))
      return fail("a service answers on " + path_.string() + " already; it is left to it");
    // The socket file of a service that died is replaced.
    if (::unlink(path_.c_str()) != 0 && errno != ENOENT)
      return fail(failure("cannot remove the stale socket " + path_.string()));
  }
  if (::lstat(path_.c_str(), &info) == 0) {
    made_ = true;
    device_ = info.st_dev;
    inode_ = info.st_ino;
  }
  // The folder is the user's alone, so the moment before this takes away nothing.
  if (::chmod(path_.c_str(), 0600) != 0)
    return fail(failure("cannot set the mode of " + path_.string()));
  if (::listen(fd, SOMAXCONN) != 0) return fail(failure("cannot listen on " + path_.string()));
  return fd;
}

}  // namespace sonarix
