#include "ResultFile.h"

#include <cerrno>
#include <cstdio>
#include <memory>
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

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

void writeResultFile(const std::filesystem::path& path, std::string_view bytes) {
  errno = 0;
#ifdef _WIN32
  std::unique_ptr<std::FILE, FileCloser> file(_wfopen(path.c_str(), L"wb"));
#else
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
#endif
  if (!file) throwError(errno, path, "cannot create");
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size())
    throwError(errno, path, "cannot write");  // the closer releases the file on the way out
  // fclose releases the file whether or not it succeeds.
  if (std::fclose(file.release()) != 0) throwError(errno, path, "cannot close");
}

}  // namespace sonarix
