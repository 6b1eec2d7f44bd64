#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sonarix {

/// The stored form of the query history: every item followed by CR LF.
std::string WriteHistoryText(const std::vector<std::string>& items);

/// The items of a stored history: a line ends at CR LF, CR or LF; a final line
/// break yields no empty last item, an empty line elsewhere an empty item.
std::vector<std::string> ReadHistoryText(std::string_view text);

}  // namespace sonarix
