#pragma once

#include <string_view>

namespace sonarix {

/// Names the file the cleaned result page is written to.
inline constexpr std::string_view kResultFileName = "temp.html";

}  // namespace sonarix
