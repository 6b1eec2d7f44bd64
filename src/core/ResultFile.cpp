#include "ResultFile.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <system_error>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace sonarix {

namespace {

namespace fs = std::filesystem;

// `error` is errno as the failing call left it, read before anything else can
// change it (building the message allocates, closing the file calls the system).
[[noreturn]] void throwError(int error, const fs::path& path, const char* what) {
  throw std::system_error(error != 0 ? error : EIO, std::generic_category(),
                          std::string(what) + " " + path.string());
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// Makes a new file of the user's alone at `file`, failing when the name is taken
// (by a link too, which is not followed), and gives it `mode`.
std::FILE* createNew([[maybe_unused]] const fs::path& file, [[maybe_unused]] unsigned mode) {
#ifdef _WIN32
  return _wfopen(file.c_str(), L"wbx");
#else
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  // The umask may have taken bits of an existing page's own mode.
  std::FILE* stream = ::fchmod(fd, mode_t(mode)) == 0 ? ::fdopen(fd, "wb") : nullptr;
  if (stream == nullptr) {
    const int error = errno;
    ::close(fd);
    errno = error;
  }
  return stream;
#endif
}

}  // namespace

void ResultFile::write(std::string_view bytes) {
  unsigned mode = 0600;
#ifdef _WIN32
  std::error_code unknown;
  const fs::file_type type = fs::symlink_status(path_, unknown).type();
  if (type == fs::file_type::directory) throwError(EISDIR, path_, "cannot replace");
  if (type != fs::file_type::regular && type != fs::file_type::symlink &&
      type != fs::file_type::not_found && type != fs::file_type::none)
    throwError(EEXIST, path_, "cannot replace");
#else
  struct stat old {};
  if (::lstat(path_.c_str(), &old) == 0) {
    if (S_ISDIR(old.st_mode)) throwError(EISDIR, path_, "cannot replace");
    if (!S_ISREG(old.st_mode) && !S_ISLNK(old.st_mode)) throwError(EEXIST, path_, "cannot replace");
    // A page of the user's keeps the mode the user gave it; another's gives none away.
    if (S_ISREG(old.st_mode) && old.st_uid == ::geteuid()) mode = unsigned(old.st_mode & 0777);
  }
#endif

  // The new file's name is the file's own with a few random letters, so that no
  // name can be set up for it beforehand.
  std::random_device random;
  fs::path beside;
  std::unique_ptr<std::FILE, FileCloser> file;
  for (int attempt = 0; attempt < 100 && !file; ++attempt) {
    constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string suffix = ".";
    for (int i = 0; i < 8; ++i) suffix += kLetters[random() % (sizeof kLetters - 1)];
    beside = path_;
    beside += suffix;
    errno = 0;
    file.reset(createNew(beside, mode));
    if (!file && errno != EEXIST) break;
  }
  if (!file) throwError(errno, path_, "cannot create");

  int error = 0;
  const char* what = nullptr;
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
    error = errno;
    what = "cannot write";
  }
  std::optional<Identity> identity;
#ifndef _WIN32
  if (struct stat made{}; what == nullptr && ::fstat(::fileno(file.get()), &made) == 0)
    identity = Identity{std::uintmax_t(made.st_dev), std::uintmax_t(made.st_ino)};
#endif
  // fclose releases the file whether or not it succeeds.
  if (std::fclose(file.release()) != 0 && what == nullptr) {
    error = errno;
    what = "cannot close";
  }
  std::error_code ignored;
  if (what != nullptr) {
    fs::remove(beside, ignored);
    throwError(error, path_, what);
  }
  std::error_code renamed;
  fs::rename(beside, path_, renamed);
  if (renamed) {
    fs::remove(beside, ignored);
    throw std::system_error(renamed, "cannot replace " + path_.string());
  }
  written_ = identity;
}

void ResultFile::remove() {
#ifdef _WIN32
  std::error_code ignored;
  if (fs::symlink_status(path_, ignored).type() == fs::file_type::regular)
    fs::remove(path_, ignored);
#else
  struct stat st {};
  if (::lstat(path_.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return;
  if (written_ && (std::uintmax_t(st.st_dev) != written_->device ||
                   std::uintmax_t(st.st_ino) != written_->inode))
    return;
  ::unlink(path_.c_str());
#endif
  written_.reset();
}

}  // namespace sonarix
