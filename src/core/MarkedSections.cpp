#include "MarkedSections.h"

#include <array>
#include <cstddef>
#include <cstring>

namespace sonarix {

// The cleaning follows a simple rule: pass after pass, find the first start marker
// and the first end marker of the whole text, stop when either is missing or the
// end marker comes first, else delete from the one through the other. Done that
// way each pass rescans and moves the rest of the page. Here the page is read
// once, front to back: the text of the current pass is always `kept` (d[0, w))
// followed by the unread input (d[p, n)), and `kept` never holds a whole marker.
//
// Both markers are 15 bytes whose only '<' is the first, so no marker overlaps
// another or itself. A deletion joins `kept` to the input; at most one marker can
// straddle that junction, and if one does it comes before every marker of the input.

static_assert(kSectionStartMarker.size() == kSectionEndMarker.size());
static_assert(kSectionStartMarker.substr(0, 2) == "<!" && kSectionEndMarker.substr(0, 2) == "<!");

namespace {

constexpr std::size_t kMarkerSize = kSectionEndMarker.size();
constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);

enum class Kind { None, Start, End };

struct Marker {
  Kind kind = Kind::None;
  std::size_t at = kNotFound;
};

Kind kindAt(const char* m) {
  if (std::memcmp(m, kSectionStartMarker.data(), kMarkerSize) == 0) return Kind::Start;
  if (std::memcmp(m, kSectionEndMarker.data(), kMarkerSize) == 0) return Kind::End;
  return Kind::None;
}

// Returns the first marker of either kind that starts at or after `from`. It finds the
// marker by its second byte, '!', which is rare in a page and which memchr finds quickly.
Marker nextMarker(const char* d, std::size_t n, std::size_t from) {
  if (n < kMarkerSize || from > n - kMarkerSize) return {};
  const char* bang = d + from + 1;
  const char* const end = d + (n - kMarkerSize) + 2;  // lies past the last '!' a marker can have
  while (bang < end) {
    bang = static_cast<const char*>(std::memchr(bang, '!', static_cast<std::size_t>(end - bang)));
    if (bang == nullptr) break;
    if (bang[-1] == '<') {
      if (const Kind kind = kindAt(bang - 1); kind != Kind::None)
        return {kind, static_cast<std::size_t>(bang - 1 - d)};
    }
    ++bang;
  }
  return {};
}

std::size_t nextEndMarker(const char* d, std::size_t n, std::size_t from) {
  for (;;) {
    const Marker marker = nextMarker(d, n, from);
    if (marker.kind != Kind::Start) return marker.at;
    from = marker.at + kMarkerSize;
  }
}

struct Junction {
  Kind kind = Kind::None;
  std::size_t keptPart = 0;  // counts the bytes of the marker that lie in `kept`
};

// Returns the marker, if any, made of the last bytes of `kept` and the first of the input.
Junction markerAtJunction(const char* d, std::size_t w, std::size_t p, std::size_t n) {
  constexpr std::size_t kSide = kMarkerSize - 1;
  std::array<char, 2 * kSide> joined{};
  const std::size_t tail = w < kSide ? w : kSide;
  const std::size_t head = n - p < kSide ? n - p : kSide;
  std::memcpy(joined.data(), d + w - tail, tail);
  std::memcpy(joined.data() + tail, d + p, head);
  for (std::size_t i = 0; i < tail && i + kMarkerSize <= tail + head; ++i) {
    if (joined[i] != '<') continue;
    if (const Kind kind = kindAt(joined.data() + i); kind != Kind::None) return {kind, tail - i};
  }
  return {};
}

}  // namespace

std::string deleteMarkedSections(std::string page) {
  char* const d = page.data();
  const std::size_t n = page.size();
  std::size_t w = 0;  // is the length of `kept`
  std::size_t p = 0;  // is the read position in the input

  for (;;) {
    // Nothing is joined before the first deletion (w == p), which removes at least 30 bytes.
    const Junction junction = w == p ? Junction{} : markerAtJunction(d, w, p, n);
    if (junction.kind == Kind::End) break;  // the first end marker precedes every start marker
    Marker start;
    if (junction.kind == Kind::None) {
      start = nextMarker(d, n, p);
      if (start.kind != Kind::Start) break;  // there is no marker, or an end marker comes first
    }
    const std::size_t end =
        nextEndMarker(d, n, junction.kind == Kind::Start ? p : start.at + kMarkerSize);
    if (end == kNotFound) break;
    if (junction.kind == Kind::Start) {
      w -= junction.keptPart;
    } else {
      std::memmove(d + w, d + p, start.at - p);
      w += start.at - p;
    }
    p = end + kMarkerSize;
  }

  if (w != p) {
    std::memmove(d + w, d + p, n - p);
    page.resize(w + (n - p));
  }
  return page;
}

}  // namespace sonarix
