/*
 * Replaces the result page by writing a new file beside it and renaming that over the path. The
 * mode is settled first, so a target that must not be replaced throws before anything is made.
 * Until the rename every failure removes the new file and leaves the old page alone. The identity
 * kept from a write is what remove() later checks through holdsOwnPage().
 */
#include "ResultFile.h"

#include <cerrno>
#include <memory>
#include <random>
#include <string>
#include <system_error>

#include "ResultFileError.h"

namespace sonarix {

namespace {

namespace fs = std::filesystem;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

void ResultFile::write(std::string_view bytes) {
  const unsigned mode = modeToReplace();

  // The new file's name is the file's own with a few random letters, so that no
  // name can be set up for it beforehand.
  std::random_device random;
  fs::path beside;
  std::unique_ptr<std::FILE, FileCloser> file;
  for (int attempt = 0; attempt < 100 && !file; ++attempt) {
    constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string suffix = ".";
    // The array's size counts the closing zero, so one is taken off: 36 letters and digits,
    // indexes 0 to 35.
    for (int i = 0; i < 8; ++i) suffix += kLetters[random() % (sizeof kLetters - 1)];
    beside = path_;
    beside += suffix;
    errno = 0;
    file.reset(createNew(beside, mode));
    // Only a taken name is worth another try; any other error ends the loop with errno kept for
    // the throw below.
    if (!file && errno != EEXIST) break;
  }
  if (!file) throwResultFileError(errno, path_, "cannot create");

  int error = 0;
  const char* what = nullptr;
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
    error = errno;
    what = "cannot write";
  }
  // Asked while the stream is still open, since the file is identified through it; the rename
  // keeps that identity.
  const std::optional<Identity> identity = what == nullptr ? identityOf(file.get()) : std::nullopt;
  // fclose releases the file whether or not it succeeds.
  if (std::fclose(file.release()) != 0 && what == nullptr) {
    error = errno;
    what = "cannot close";
  }
  std::error_code ignored;
  if (what != nullptr) {
    fs::remove(beside, ignored);
    throwResultFileError(error, path_, what);
  }
  std::error_code renamed;
  fs::rename(beside, path_, renamed);
  if (renamed) {
    fs::remove(beside, ignored);
    throw std::system_error(renamed, "cannot replace " + path_.string());
  }
  // Set only once the rename is done: after a failed write the earlier page is still the one
  // remembered.
  written_ = identity;
}

void ResultFile::remove() {
  std::error_code ignored;
  if (holdsOwnPage()) fs::remove(path_, ignored);
  written_.reset();
}

}  // namespace sonarix
