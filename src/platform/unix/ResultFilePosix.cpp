/*
 * Supplies the POSIX calls behind ResultFile's write() and remove(). Paths are looked at with
 * lstat, so a link is judged as itself and not as its target. Ownership is measured against the
 * effective user id, and a file is recognised by its device and inode numbers together.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "ResultFile.h"
#include "ResultFileError.h"

namespace sonarix {

unsigned ResultFile::modeToReplace() const {
  unsigned mode = 0600;
  struct stat old {};
  if (::lstat(path_.c_str(), &old) == 0) {
    if (S_ISDIR(old.st_mode)) throwResultFileError(EISDIR, path_, "cannot replace");
    // A link passes, with mode 0600, because the later rename replaces the link itself and leaves
    // its target untouched.
    if (!S_ISREG(old.st_mode) && !S_ISLNK(old.st_mode))
      throwResultFileError(EEXIST, path_, "cannot replace");
    // A page of the user's keeps the mode the user gave it; another's gives none away.
    if (S_ISREG(old.st_mode) && old.st_uid == ::geteuid()) mode = unsigned(old.st_mode & 0777);
  }
  return mode;
}

std::FILE* ResultFile::createNew(const std::filesystem::path& file, unsigned mode) {
  // O_EXCL makes a taken name fail with EEXIST, on which write() tries another; the file starts at
  // 0600 and gets its final mode through the descriptor.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  // The umask may have taken bits of an existing page's own mode.
  std::FILE* stream = ::fchmod(fd, mode_t(mode)) == 0 ? ::fdopen(fd, "wb") : nullptr;
  if (stream == nullptr) {
    // close may change errno, which the caller reads to tell why no stream came back.
    const int error = errno;
    ::close(fd);
    errno = error;
  }
  return stream;
}

std::optional<ResultFile::Identity> ResultFile::identityOf(std::FILE* stream) {
  struct stat made {};
  if (::fstat(::fileno(stream), &made) != 0) return std::nullopt;
  return Identity{std::uintmax_t(made.st_dev), std::uintmax_t(made.st_ino)};
}

bool ResultFile::holdsOwnPage() const {
  struct stat st {};
  if (::lstat(path_.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
    return false;
  // With no identity remembered, any regular file of the user's counts; otherwise a file put there
  // since has another inode and is left.
  return !written_ || (std::uintmax_t(st.st_dev) == written_->device &&
                       std::uintmax_t(st.st_ino) == written_->inode);
}

}  // namespace sonarix
