#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sonarix {

/// Longest title, singer, subtitle or key kept from a file, in bytes; longer ones are cut.
inline constexpr std::size_t kMaxNameBytes = 1024;
/// Longest lyrics or chord sheet kept from a file, in bytes.
inline constexpr std::size_t kMaxLyricsBytes = 256 * 1024;

/// The text as well-formed UTF-8: every ill-formed sequence becomes U+FFFD, NUL bytes and
/// other control characters but tab and line end are dropped, CR LF becomes LF.
std::string cleanUtf8(std::string_view bytes);

/// The text cut to at most maxBytes at a character boundary, and without spaces at its ends.
std::string clipText(std::string_view utf8, std::size_t maxBytes);

/// A name shown for a file without tags: its name without the extension, "_" as spaces.
std::string titleOfFileName(std::string_view fileName);

/// Lyrics from an .lrc file (time tags "[01:02.03]" and "[ar: …]" lines dropped) or a .txt file.
std::string lyricsOfText(std::string_view text);

}  // namespace sonarix
