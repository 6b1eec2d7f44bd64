#pragma once

#include <string_view>

namespace sonarix {

/// Whether the bytes are well-formed UTF-8 (shortest forms, no surrogates, at most U+10FFFF).
bool IsValidUtf8(std::string_view bytes);

}  // namespace sonarix
