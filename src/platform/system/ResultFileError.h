#pragma once

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

namespace sonarix {

/// Throws the result file's error: `error` is errno as the failing call left it,
/// read before anything else can change it (building the message allocates,
/// closing the file calls the system).
[[noreturn]] inline void throwResultFileError(int error, const std::filesystem::path& path,
                                              const char* what) {
  throw std::system_error(error != 0 ? error : EIO, std::generic_category(),
                          std::string(what) + " " + path.string());
}

}  // namespace sonarix
