// This target checks the stored history text: whatever is read writes back to a
// text that reads as the same items, and no item holds a line break.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzCheck.h"
#include "HistoryText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> items = sonarix::readHistoryText(text);

  std::size_t breaks = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')))
      ++breaks;
  }
  // Each line holds one item; a final break ends the last line and starts none.
  const bool openLastLine = !text.empty() && text.back() != '\n' && text.back() != '\r';
  SONARIX_FUZZ_CHECK(items.size() == breaks + (openLastLine ? 1 : 0));

  std::size_t bytes = 0;
  for (const std::string& item : items) {
    SONARIX_FUZZ_CHECK(item.find_first_of("\r\n") == std::string::npos);
    bytes += item.size();
  }
  SONARIX_FUZZ_CHECK(bytes <= text.size());

  const std::string written = sonarix::writeHistoryText(items);
  SONARIX_FUZZ_CHECK(written.size() == bytes + 2 * items.size());
  SONARIX_FUZZ_CHECK(sonarix::readHistoryText(written) == items);
  // The written form is a fixed point.
  SONARIX_FUZZ_CHECK(sonarix::writeHistoryText(sonarix::readHistoryText(written)) == written);
  return 0;
}
