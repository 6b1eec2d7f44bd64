#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>

namespace sonarix {

/// Limits the number of past queries rememberQuery keeps.
inline constexpr std::size_t kHistoryLimit = 35;

/// Puts a new query at the front of the history (an exact duplicate leaves the
/// list as it is), then drops the entry at kHistoryLimit if there is one. A longer
/// list loaded from the settings thus loses one entry per search.
/// Works on any list with begin/end/insert/erase (std::vector, QStringList).
template <class List, class Text>
void rememberQuery(List& history, const Text& text) {
  if (std::find(history.begin(), history.end(), text) == history.end())
    history.insert(history.begin(), text);
  if (static_cast<std::size_t>(history.size()) > kHistoryLimit)
    history.erase(std::next(history.begin(), kHistoryLimit));
}

}  // namespace sonarix
