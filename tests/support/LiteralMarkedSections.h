#pragma once

#include <string>

#include "MarkedSections.h"

namespace sonarix {

/// Cleans a page by the rule written out as plainly as it reads, pass by pass
/// (quadratic time), so that deleteMarkedSections has a reference to be checked
/// against.
inline std::string literalDeleteMarkedSections(std::string s) {
  for (;;) {
    const std::size_t a = s.find(kSectionStartMarker);
    const std::size_t b = s.find(kSectionEndMarker);
    if (a == std::string::npos || b == std::string::npos || b < a) return s;
    s.erase(a, b - a + kSectionEndMarker.size());
  }
}

}  // namespace sonarix
