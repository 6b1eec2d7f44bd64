#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sonarix {

/// Limits the title, singer, subtitle or key kept from a file, in bytes; longer ones are cut.
inline constexpr std::size_t kMaxNameBytes = 1024;
/// Limits the lyrics or chord sheet kept from a file, in bytes.
inline constexpr std::size_t kMaxLyricsBytes = 256 * 1024;

/// Makes the text well-formed UTF-8: every ill-formed sequence becomes U+FFFD, NUL bytes and the
/// other control characters but tab and line end are dropped, and CR LF becomes LF.
std::string cleanUtf8(std::string_view bytes);

/// Cuts the text to at most maxBytes at a character boundary and drops the spaces at its ends.
std::string clipText(std::string_view utf8, std::size_t maxBytes);

/// Names a file without tags as it is shown: its name without the extension, "_" as spaces.
std::string titleOfFileName(std::string_view fileName);

/// Reads the lyrics of an .lrc file (dropping its time tags "[01:02.03]" and its "[ar: …]"
/// lines) or of a .txt file.
std::string lyricsOfText(std::string_view text);

}  // namespace sonarix
