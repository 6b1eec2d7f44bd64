#include "search/MarkedSections.h"

namespace sonarix {

// Placeholder: the literal rule (quadratic); to be replaced by the linear form.
std::string DeleteMarkedSections(std::string page) {
  for (;;) {
    const std::size_t a = page.find(SectionStartMarker);
    const std::size_t b = page.find(SectionEndMarker);
    if (a == std::string::npos || b == std::string::npos || b < a) return page;
    page.erase(a, b - a + SectionEndMarker.size());
  }
}

}  // namespace sonarix
