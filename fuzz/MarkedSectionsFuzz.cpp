// This target checks the one-pass page cleaning against the pass-by-pass rule, on any page.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "MarkedSections.h"
#include "support/LiteralMarkedSections.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string page(reinterpret_cast<const char*>(data), size);
  const std::string cleaned = sonarix::deleteMarkedSections(page);
  SONARIX_FUZZ_CHECK(cleaned == sonarix::literalDeleteMarkedSections(page));
  // A cleaned page has nothing more to clean.
  SONARIX_FUZZ_CHECK(sonarix::deleteMarkedSections(cleaned) == cleaned);
  return 0;
}
