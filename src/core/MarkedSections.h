#pragma once

#include <string>
#include <string_view>

namespace sonarix {

/// Opens a section of the result page to delete: "<!-- От сих -->" in Windows-1251.
inline constexpr std::string_view kSectionStartMarker = "<!-- \xCE\xF2 \xF1\xE8\xF5 -->";
/// Closes the section: "<!-- До сих -->" in Windows-1251.
inline constexpr std::string_view kSectionEndMarker = "<!-- \xC4\xEE \xF1\xE8\xF5 -->";

/// Returns the page with its marked sections deleted, one per pass, front to back: each
/// pass pairs the first start marker with the first end marker and stops the cleaning
/// when either is missing or the end marker comes first. Runs in linear time.
std::string deleteMarkedSections(std::string page);

}  // namespace sonarix
