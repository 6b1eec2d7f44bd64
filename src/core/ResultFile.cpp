#include "ResultFile.h"

#include <cerrno>
#include <fstream>
#include <ios>
#include <string>
#include <system_error>

namespace sonarix {

namespace {

// `error` is errno as the failing call left it, read before anything else can
// change it (building the message allocates, closing the file calls the system).
[[noreturn]] void throwError(int error, const std::filesystem::path& path, const char* what) {
  throw std::system_error(error != 0 ? error : EIO, std::generic_category(),
                          std::string(what) + " " + path.string());
}

}  // namespace

void writeResultFile(const std::filesystem::path& path, std::string_view bytes) {
  // The stream opens the path in the system's own form of it (UTF-16 on
  // Windows), and closes the file on every way out.
  errno = 0;
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file.is_open()) throwError(errno, path, "cannot create");
  if (!bytes.empty() && !file.write(bytes.data(), std::streamsize(bytes.size())))
    throwError(errno, path, "cannot write");
  // The close writes what the stream still holds, and releases the file whether
  // or not that succeeds.
  file.close();
  if (file.fail()) throwError(errno, path, "cannot close");
}

}  // namespace sonarix
