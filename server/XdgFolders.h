#pragma once

#include <filesystem>

namespace sonarix {

/// Returns the folder that an XDG base directory variable names ("XDG_CACHE_HOME") when it holds
/// an absolute path, else the folder of the home folder that stands in for it (".cache"); gives an
/// empty path when neither is set.
std::filesystem::path xdgFolder(const char* variable, const char* inHome);

}  // namespace sonarix
