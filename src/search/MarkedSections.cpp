#include "search/MarkedSections.h"

#include <array>
#include <cstddef>
#include <cstring>

#if defined(__GLIBC__)
#include <string.h>  // memmem
#endif

namespace sonarix {

// The cleaning follows a simple rule: pass after pass, find the first start marker
// and the first end marker of the whole text, stop when either is missing or the
// end marker comes first, else delete from the one through the other. Done that
// way each pass rescans and moves the whole page. Here the page is read once:
// the text of the current pass is always `kept` (d[0, w)) followed by the unread
// input (d[p, n)), `kept` never holds a whole marker, and the first markers of
// the input are cached until the read position passes them.
//
// Both markers are 15 bytes whose only '<' is the first, so no marker overlaps
// another or itself. A deletion joins `kept` to the input; at most one marker can
// straddle that junction and, if one does, it comes before every marker of the input.

static_assert(SectionStartMarker.size() == SectionEndMarker.size());

namespace {

constexpr std::size_t MarkerSize = SectionEndMarker.size();
constexpr std::size_t NotFound = static_cast<std::size_t>(-1);

std::size_t Find(const char* data, std::size_t size, std::size_t from, std::string_view marker) {
  if (from >= size) return NotFound;
#if defined(__GLIBC__)
  const void* hit = memmem(data + from, size - from, marker.data(), marker.size());
  return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - data) : NotFound;
#else
  const std::size_t hit = std::string_view(data, size).find(marker, from);
  return hit == std::string_view::npos ? NotFound : hit;
#endif
}

enum class Straddler { None, Start, End };

struct Junction {
  Straddler kind = Straddler::None;
  std::size_t keptPart = 0;  // bytes of the marker that lie in `kept`
};

// The marker, if any, made of the last bytes of `kept` and the first of the input.
Junction MarkerAtJunction(const char* d, std::size_t w, std::size_t p, std::size_t n) {
  constexpr std::size_t Side = MarkerSize - 1;
  std::array<char, 2 * Side> joined{};
  const std::size_t tail = w < Side ? w : Side;
  const std::size_t head = n - p < Side ? n - p : Side;
  std::memcpy(joined.data(), d + w - tail, tail);
  std::memcpy(joined.data() + tail, d + p, head);
  const std::string_view view(joined.data(), tail + head);
  for (std::size_t i = 0; i < tail; ++i) {
    if (joined[i] != '<' || i + MarkerSize > view.size()) continue;
    const std::string_view candidate = view.substr(i, MarkerSize);
    if (candidate == SectionStartMarker) return {Straddler::Start, tail - i};
    if (candidate == SectionEndMarker) return {Straddler::End, tail - i};
  }
  return {};
}

}  // namespace

std::string DeleteMarkedSections(std::string page) {
  char* const d = page.data();
  const std::size_t n = page.size();
  std::size_t w = 0;  // length of `kept`
  std::size_t p = 0;  // read position in the input
  std::size_t start = Find(d, n, 0, SectionStartMarker);  // first start marker at or after p
  std::size_t end = Find(d, n, 0, SectionEndMarker);      // first end marker at or after p

  for (;;) {
    // Nothing is joined until the first deletion (w == p), which removes at least 30 bytes.
    const Junction junction = w == p ? Junction{} : MarkerAtJunction(d, w, p, n);
    if (junction.kind == Straddler::End) break;  // an end marker before any start marker
    if (end != NotFound && end < p) end = Find(d, n, p, SectionEndMarker);
    if (junction.kind == Straddler::Start) {
      if (end == NotFound) break;
      w -= junction.keptPart;
      p = end + MarkerSize;
      continue;
    }
    if (start != NotFound && start < p) start = Find(d, n, p, SectionStartMarker);
    if (start == NotFound || end == NotFound || end < start) break;
    std::memmove(d + w, d + p, start - p);
    w += start - p;
    p = end + MarkerSize;
  }

  if (w != p) {
    std::memmove(d + w, d + p, n - p);
    page.resize(w + (n - p));
  }
  return page;
}

}  // namespace sonarix
