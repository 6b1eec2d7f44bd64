#pragma once

#include <filesystem>
#include <string_view>

namespace sonarix {

/// Names the file the cleaned result page is written to.
inline constexpr std::string_view kResultFileName = "temp.html";

/// Replaces the content of the file at path by bytes, exactly. Throws
/// std::system_error carrying the system's error text; the file is closed either way.
void writeResultFile(const std::filesystem::path& path, std::string_view bytes);

}  // namespace sonarix
