#include <cerrno>
#include <cstdio>
#include <system_error>

#include "ResultFile.h"
#include "ResultFileError.h"

namespace sonarix {

namespace fs = std::filesystem;

// A file Windows makes takes its folder's access rights: there are no bits to give.
unsigned ResultFile::modeToReplace() const {
  std::error_code unknown;
  const fs::file_type type = fs::symlink_status(path_, unknown).type();
  if (type == fs::file_type::directory) throwResultFileError(EISDIR, path_, "cannot replace");
  if (type != fs::file_type::regular && type != fs::file_type::symlink &&
      type != fs::file_type::not_found && type != fs::file_type::none)
    throwResultFileError(EEXIST, path_, "cannot replace");
  return 0600;
}

std::FILE* ResultFile::createNew(const std::filesystem::path& file, unsigned) {
  return _wfopen(file.c_str(), L"wbx");
}

// The runtime tells no file's identity: the deletion goes by the file's kind alone.
std::optional<ResultFile::Identity> ResultFile::identityOf(std::FILE*) {
  return std::nullopt;
}

bool ResultFile::holdsOwnPage() const {
  std::error_code ignored;
  return fs::symlink_status(path_, ignored).type() == fs::file_type::regular;
}

}  // namespace sonarix
