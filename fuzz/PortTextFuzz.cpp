// This target checks the proxy port text conversion against a reference built
// on std::regex and std::from_chars, and the re-formatting property of every
// accepted text.
#include <charconv>
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <regex>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "PortText.h"

namespace {

// Returns the form a port text converts from, as one expression.
const std::regex& portForm() {
  static const std::regex form(R"(^ *(?:([+-]?)([0-9]+)|(?:\$|x|X|0x|0X)([0-9A-Fa-f]+))$)");
  return form;
}

std::optional<std::int32_t> reference(const std::string& text) {
  std::smatch match;
  if (!std::regex_match(text, match, portForm())) return std::nullopt;
  if (match[2].matched) {
    const std::string digits = match[2].str();
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    if (match[1].str() == "-") value = -value;
    if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(value);
  }
  const std::string digits = match[3].str();
  std::uint64_t value = 0;
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
  if (error != std::errc() || end != digits.data() + digits.size() || value > UINT32_MAX)
    return std::nullopt;
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

std::string formatted(const char* format, auto value) {
  char buffer[32];
  const int length = std::snprintf(buffer, sizeof buffer, format, value);
  return std::string(buffer, static_cast<std::size_t>(length));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::optional<std::int32_t> port = sonarix::portFromText(text);

  // libstdc++'s regex recurses once per character, so the reference is kept to
  // texts of a sensible length; longer ones still get the properties below.
  if (size <= 256) SONARIX_FUZZ_CHECK(port == reference(text));
  if (!port) return 0;

  const std::int32_t value = *port;
  const auto bits = static_cast<std::uint32_t>(value);
  for (const std::string& again : {formatted("%" PRId32, value), formatted("+%" PRId32, value),
                                   formatted("   %" PRId32, value), formatted("$%" PRIX32, bits),
                                   formatted("0x%08" PRIx32, bits), formatted("X%" PRIx32, bits)}) {
    if (again.starts_with("+-")) continue;
    SONARIX_FUZZ_CHECK(sonarix::portFromText(again) == port);
  }
  // Anything after the digits spoils the text.
  SONARIX_FUZZ_CHECK(!sonarix::portFromText(text + " "));
  return 0;
}
