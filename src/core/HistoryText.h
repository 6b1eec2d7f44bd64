#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace sonarix {

/// Limits the lines a stored history loads as items: far more than the program
/// keeps (kHistoryLimit) or anyone types, few enough that a damaged store of
/// millions of lines loads in bounded memory and time.
inline constexpr std::size_t kLoadedHistoryLimit = 10'000;

/// Returns the stored form of the query history: every item followed by CR LF.
std::string writeHistoryText(const std::vector<std::string>& items);

/// Returns the items of a stored history: a line ends at CR LF, CR or LF; a final line
/// break yields no empty last item, an empty line elsewhere an empty item.
/// Lines after the first `most` are left out.
std::vector<std::string> readHistoryText(
    std::string_view text, std::size_t most = std::numeric_limits<std::size_t>::max());

}  // namespace sonarix
