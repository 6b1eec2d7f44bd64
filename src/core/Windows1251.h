#pragma once

#include <string>
#include <string_view>

namespace sonarix {

/// Stands for a character Windows-1251 cannot hold; the byte lies outside the query
/// alphabet, so such a character reaches the URL as "+".
inline constexpr char kUnrepresentable1251 = '?';

/// Encodes UTF-8 text as Windows-1251 bytes, one byte per character (code point): a
/// character 1251 cannot hold, or a malformed UTF-8 sequence (each maximal ill-formed
/// subpart, as Unicode counts them), becomes kUnrepresentable1251.
std::string encodeWindows1251(std::string_view utf8);

/// Decodes Windows-1251 bytes as UTF-8 text; the one unassigned byte, 0x98, becomes U+FFFD.
std::string decodeWindows1251(std::string_view bytes);

}  // namespace sonarix
