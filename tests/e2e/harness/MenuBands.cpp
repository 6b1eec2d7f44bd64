#include "e2e/harness/MenuBands.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "e2e/harness/Wait.h"

namespace sonarix::e2e {

std::vector<std::pair<int, int>> menuBands(XDriver& x, WindowId menu, int steps,
                                           std::chrono::milliseconds stepTimeout) {
  std::vector<std::pair<int, int>> bands;
  Image before = x.capture(menu);
  std::pair<int, int> previous{-1, -2};
  for (int step = 0; step < steps; ++step) {
    x.key("Down");
    Image after = before;
    // The repaint comes some time after the key; wait for it, then for the
    // picture to hold still.
    const bool changed = waitUntil(
        [&] {
          after = x.capture(menu);
          return !(after == before);
        },
        stepTimeout);
    if (!changed)
      throw std::runtime_error("the menu did not change after Down, step " +
                               std::to_string(step + 1));
    waitUntil(
        [&] {
          Image again = x.capture(menu);
          const bool still = again == after;
          after = std::move(again);
          return still;
        },
        stepTimeout);
    std::vector<int> rows = after.rowsDifferentFrom(before);
    std::erase_if(rows, [&](int row) { return row >= previous.first && row <= previous.second; });
    if (rows.empty())
      throw std::runtime_error("no new highlight after Down, step " + std::to_string(step + 1));
    previous = {rows.front(), rows.back()};
    bands.push_back(previous);
    before = std::move(after);
  }
  return bands;
}

}  // namespace sonarix::e2e
