#include "e2e/harness/SmallFileSystem.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

namespace sonarix::e2e {

bool enterPrivateMounts() {
  // The mounts made below must not reach the machine's own namespace through
  // shared propagation.
  return ::unshare(CLONE_NEWNS) == 0 &&
         ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

SmallFileSystem::SmallFileSystem(const std::filesystem::path& folder, std::size_t sizeKiB)
    : folder_(folder) {
  std::filesystem::create_directories(folder_);
  const std::string options = "size=" + std::to_string(sizeKiB) + "k,mode=0755";
  if (::mount("tmpfs", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
    throw std::system_error(errno, std::generic_category(), "mount tmpfs on " + folder_.string());
}

SmallFileSystem::~SmallFileSystem() {
  // A program still holding a file there keeps the mount busy: it goes once
  // that file is closed.
  ::umount2(folder_.c_str(), MNT_DETACH);
}

void SmallFileSystem::fill() const {
  const auto filler = folder_ / ".filler";
  const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0)
    throw std::system_error(errno, std::generic_category(), "cannot create " + filler.string());
  const std::vector<char> block(4096, 'x');
  // Blocks first, then single bytes for what is left of the last page.
  for (std::size_t size : {block.size(), std::size_t(1)})
    while (::write(fd, block.data(), size) == ssize_t(size)) {
    }
  const int error = errno;
  ::close(fd);
  if (error != ENOSPC)
    throw std::system_error(error, std::generic_category(), "cannot fill " + folder_.string());
}

}  // namespace sonarix::e2e
