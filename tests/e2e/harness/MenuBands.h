#pragma once

#include <chrono>
#include <utility>
#include <vector>

#include "e2e/harness/XDriver.h"

namespace sonarix::e2e {

/// Walks an open popup menu with the Down key and returns the rows it
/// highlights: after each of `steps` presses, the [first, last] rows (relative
/// to the menu window) that the newly highlighted item covers. Items that
/// follow each other touch or nearly touch; a separator leaves a gap. The menu
/// must have no item highlighted at the start (move the pointer off it first).
std::vector<std::pair<int, int>> menuBands(
    XDriver& x, WindowId menu, int steps,
    std::chrono::milliseconds stepTimeout = std::chrono::milliseconds(3000));

}  // namespace sonarix::e2e
