#pragma once

#include <string>
#include <string_view>

namespace sonarix {

/// "<!-- От сих -->" in Windows-1251: opens a section of the result page to delete.
inline constexpr std::string_view kSectionStartMarker = "<!-- \xCE\xF2 \xF1\xE8\xF5 -->";
/// "<!-- До сих -->" in Windows-1251: closes it.
inline constexpr std::string_view kSectionEndMarker = "<!-- \xC4\xEE \xF1\xE8\xF5 -->";

/// The page with its marked sections deleted, one per pass, front to back: each
/// pass pairs the first start marker with the first end marker and stops the
/// cleaning when either is missing or the end marker comes first. Linear time.
std::string deleteMarkedSections(std::string page);

}  // namespace sonarix
