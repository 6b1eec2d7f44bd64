#include "Utf8.h"

namespace sonarix {

namespace {

bool isContinuation(unsigned char b) {
  return (b & 0xC0) == 0x80;
}

}  // namespace

Utf8Sequence decodeUtf8Sequence(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const unsigned char lead = p[0];
  if (lead < 0x80) return {char32_t(lead), 1};
  // Accepts the well-formed sequences of Unicode's table 3-7: the second byte's range
  // depends on the lead, which rules out overlong forms, surrogates and
  // characters above U+10FFFF.
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;
  char32_t c = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    c = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    c = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {std::nullopt, 1};
  }
  std::size_t taken = 1;
  while (taken < length && taken < bytes.size()) {
    const unsigned char b = p[taken];
    const bool fits = taken == 1 ? (b >= low && b <= high) : isContinuation(b);
    if (!fits) break;
    c = (c << 6) | (b & 0x3F);
    ++taken;
  }
  if (taken < length) return {std::nullopt, taken};
  return {c, length};
}

bool isValidUtf8(std::string_view bytes) {
  while (!bytes.empty()) {
    const Utf8Sequence sequence = decodeUtf8Sequence(bytes);
    if (!sequence.character) return false;
    bytes.remove_prefix(sequence.length);
  }
  return true;
}

}  // namespace sonarix
