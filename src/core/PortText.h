#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace sonarix {

/// Converts the proxy port text as typed to a number: leading spaces, then a signed
/// decimal in the 32-bit range, or "$", "x", "X", "0x", "0X" and up to eight significant
/// hex digits taken as a signed 32-bit pattern; nothing after the digits. Returns
/// std::nullopt when the text does not convert; the range is not checked.
std::optional<std::int32_t> portFromText(std::string_view text);

}  // namespace sonarix
