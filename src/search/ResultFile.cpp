#include "search/ResultFile.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

namespace sonarix {

namespace {

[[noreturn]] void ThrowLastError(const std::filesystem::path& path, const char* what) {
  throw std::system_error(errno, std::generic_category(), std::string(what) + " " + path.string());
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

void WriteResultFile(const std::filesystem::path& path, std::string_view bytes) {
#ifdef _WIN32
  std::unique_ptr<std::FILE, FileCloser> file(_wfopen(path.c_str(), L"wb"));
#else
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
#endif
  if (!file) ThrowLastError(path, "cannot create");
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size())
    ThrowLastError(path, "cannot write");
  if (std::fclose(file.release()) != 0) ThrowLastError(path, "cannot close");
}

}  // namespace sonarix
