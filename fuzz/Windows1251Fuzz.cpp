// This target checks the Windows-1251 codec: every byte decodes to one
// well-formed UTF-8 character, decoding and encoding again gives the bytes back
// (the unassigned byte 0x98 comes back as the stand-in), and encoding any text,
// well-formed or not, yields bytes that survive the same round trip.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "Windows1251.h"

namespace {

// Counts the characters of text, or returns nothing when it is not well-formed
// UTF-8 (overlong forms, surrogates, beyond U+10FFFF, truncated sequences).
std::optional<std::size_t> utf8Characters(std::string_view text) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++characters) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    char32_t c = 0;
    if (lead < 0x80) {
      length = 1;
      c = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      c = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      c = lead & 0x07;
    } else {
      return std::nullopt;
    }
    if (text.size() - i < length) return std::nullopt;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      c = (c << 6) | (next & 0x3F);
    }
    const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < least[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    i += length;
  }
  return characters;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  // The input is read as Windows-1251 bytes first.
  const std::string decoded = sonarix::decodeWindows1251(input);
  SONARIX_FUZZ_CHECK(utf8Characters(decoded) == input.size());
  std::string expected(input);
  for (char& c : expected) {
    if (c == '\x98') c = sonarix::kUnrepresentable1251;
  }
  const std::string encoded = sonarix::encodeWindows1251(decoded);
  SONARIX_FUZZ_CHECK(encoded == expected);
  SONARIX_FUZZ_CHECK(sonarix::decodeWindows1251(encoded) == sonarix::decodeWindows1251(expected));
  if (expected == input) SONARIX_FUZZ_CHECK(sonarix::decodeWindows1251(encoded) == decoded);

  // The input is read as UTF-8 text next, well-formed or not.
  const std::string bytes = sonarix::encodeWindows1251(input);
  SONARIX_FUZZ_CHECK(bytes.size() <= input.size());
  SONARIX_FUZZ_CHECK(bytes.find('\x98') == std::string::npos);
  if (const std::optional<std::size_t> characters = utf8Characters(input)) {
    SONARIX_FUZZ_CHECK(bytes.size() == *characters);
  }
  const std::string text = sonarix::decodeWindows1251(bytes);
  SONARIX_FUZZ_CHECK(sonarix::encodeWindows1251(text) == bytes);
  SONARIX_FUZZ_CHECK(sonarix::decodeWindows1251(sonarix::encodeWindows1251(text)) == text);
  return 0;
}
