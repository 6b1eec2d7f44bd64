#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace sonarix {

/// Describes the sequence at the front of some UTF-8 bytes.
struct Utf8Sequence {
  /// Holds the character, or nothing when the sequence is ill-formed.
  std::optional<char32_t> character;
  /// Counts its bytes: a well-formed sequence, or one maximal ill-formed subpart as
  /// Unicode counts them (at least one byte).
  std::size_t length = 0;
};

/// Decodes the sequence at the front of bytes, which are not empty. Well-formed
/// means the shortest form, no surrogates, at most U+10FFFF.
Utf8Sequence decodeUtf8Sequence(std::string_view bytes);

/// Whether the bytes are well-formed UTF-8 throughout.
bool isValidUtf8(std::string_view bytes);

}  // namespace sonarix
