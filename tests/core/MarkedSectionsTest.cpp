#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "MarkedSections.h"
#include "support/LiteralMarkedSections.h"

namespace sonarix {
namespace {

const std::string kStart(kSectionStartMarker);
const std::string kEnd(kSectionEndMarker);

// Shows the markers as [S] and [E] and other non-printable bytes in hex.
std::string readable(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (text.substr(i).starts_with(kStart)) {
      out += "[S]";
      i += kStart.size();
    } else if (text.substr(i).starts_with(kEnd)) {
      out += "[E]";
      i += kEnd.size();
    } else {
      const auto c = static_cast<unsigned char>(text[i++]);
      if (c >= 0x20 && c < 0x7F) {
        out += static_cast<char>(c);
      } else {
        static const char kHex[] = "0123456789ABCDEF";
        out += "\\x";
        out += kHex[c >> 4];
        out += kHex[c & 15];
      }
    }
  }
  return out;
}

// A page written with [S] and [E] standing for the markers.
std::string withMarkers(std::string_view pattern) {
  std::string out;
  for (std::size_t i = 0; i < pattern.size();) {
    if (pattern.substr(i).starts_with("[S]")) {
      out += kStart;
      i += 3;
    } else if (pattern.substr(i).starts_with("[E]")) {
      out += kEnd;
      i += 3;
    } else {
      out += pattern[i++];
    }
  }
  return out;
}

TEST(deleteMarkedSections, Examples) {
  const struct {
    std::string_view page;
    std::string_view cleaned;
  } cases[] = {
      {"", ""},
      {"<html>no markers</html>\r\n", "<html>no markers</html>\r\n"},
      {"A[S]x[E]B", "AB"},
      {"[S]x[E]", ""},
      {"[S][E]", ""},
      {"A[S]x[E]B[S]y[E]C", "ABC"},
      {"A[S]x", "A[S]x"},
      {"A[E]x", "A[E]x"},
      {"A[E]B[S]x[E]C", "A[E]B[S]x[E]C"},
      {"A[S]x[S]y[E]B[E]C", "AB[E]C"},
      {"A[S]x[E]B[E]C[S]y[E]D", "AB[E]C[S]y[E]D"},
      {"\r\n[S]x[E]\r\n", "\r\n\r\n"},
      {"A[S]x[E][S]y[E][S]z[E]B", "AB"},
      {"A[S][S][S]x[E]B", "AB"},
  };
  for (const auto& c : cases) {
    const std::string page = withMarkers(c.page);
    EXPECT_EQ(readable(deleteMarkedSections(page)), readable(withMarkers(c.cleaned))) << c.page;
    EXPECT_EQ(literalDeleteMarkedSections(page), withMarkers(c.cleaned)) << c.page;
  }
}

TEST(deleteMarkedSections, MarkersInAnotherFormAreText) {
  const std::string_view lookalikes[] = {
      "<!-- \xEE\xF2 \xF1\xE8\xF5 -->",   // The first letter is small.
      "<!-- \xCE\xD2 \xD1\xC8\xD5 -->",   // All letters are capitals.
      "<!--\xCE\xF2 \xF1\xE8\xF5 -->",    // A space is missing.
      "<!--  \xCE\xF2 \xF1\xE8\xF5 -->",  // A space is added.
      "<!-- \xCE\xF2  \xF1\xE8\xF5 -->",
      "<!-- \xCE\xF2 \xF1\xE8\xF5-->",
      "<!-- \xD0\x9E\xD1\x82 \xD1\x81\xD0\xB8\xD1\x85 -->",  // The marker is in UTF-8.
      "<!- \xCE\xF2 \xF1\xE8\xF5 -->",
      "< !-- \xCE\xF2 \xF1\xE8\xF5 -->",
      "<!-- \xCE\xF2 \xF1\xE8\xF5 --",
  };
  for (const std::string_view start : lookalikes) {
    const std::string page = "A" + std::string(start) + "x" + kEnd + "B";
    EXPECT_EQ(deleteMarkedSections(page), page) << readable(start);
    const std::string swapped = "A" + kStart + "x" + std::string(start) + "B";
    EXPECT_EQ(deleteMarkedSections(swapped), swapped) << readable(start);
  }
  const std::string utf8End = "<!-- \xD0\x94\xD0\xBE \xD1\x81\xD0\xB8\xD1\x85 -->";
  const std::string page = "A" + kStart + "x" + utf8End + "B";
  EXPECT_EQ(deleteMarkedSections(page), page);
}

TEST(deleteMarkedSections, MarkerFormedAtAJunctionIsFoundInTheNextPass) {
  for (std::size_t k = 1; k < kStart.size(); ++k) {
    const std::string sHead = kStart.substr(0, k), sTail = kStart.substr(k);
    const std::string eHead = kEnd.substr(0, k), eTail = kEnd.substr(k);
    const std::string pages[] = {
        // A start marker forms and pairs with the next end marker.
        "A" + sHead + kStart + "x" + kEnd + sTail + "y" + kEnd + "B",
        // A start marker forms twice in a row.
        "A" + sHead + kStart + "x" + kEnd + sHead + kStart + "y" + kEnd + sTail + "z" + kEnd +
            sTail + "w" + kEnd + "B",
        // An end marker forms: it stands before the next start marker, so cleaning stops.
        "A" + eHead + kStart + "x" + kEnd + eTail + "y" + kStart + "z" + kEnd + "B",
        // A start marker forms but no end marker follows.
        "A" + sHead + kStart + "x" + kEnd + sTail + "y",
        // The junction is at the very start or the very end of the page.
        kStart + "x" + kEnd + sTail + "y" + kEnd + "B",
        "A" + sHead + kStart + "x" + kEnd,
        // A formed start marker swallows a later start marker.
        "A" + sHead + kStart + "x" + kEnd + sTail + kStart + "y" + kEnd + "B" + kEnd + "C",
        // The halves never meet.
        "A" + sHead + "x" + kStart + "y" + kEnd + "z" + sTail + "B",
    };
    for (const std::string& page : pages)
      ASSERT_EQ(readable(deleteMarkedSections(page)), readable(literalDeleteMarkedSections(page)))
          << "k=" << k << " " << readable(page);
  }
  const std::string formed =
      "A" + kStart.substr(0, 5) + kStart + "x" + kEnd + kStart.substr(5) + "y" + kEnd + "B";
  EXPECT_EQ(deleteMarkedSections(formed), "AB");
}

TEST(deleteMarkedSections, KeepsNulAndEveryOtherByte) {
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  EXPECT_EQ(deleteMarkedSections(bytes), bytes);
  EXPECT_EQ(deleteMarkedSections(bytes + kStart + bytes + kEnd + bytes), bytes + bytes);
  const std::string nul(3, '\0');
  EXPECT_EQ(deleteMarkedSections(nul + kStart + nul + kEnd + nul), nul + nul);
}

// Generates pages from pieces: markers, their halves (so markers form at
// junctions), look-alikes, NUL, '<' and ordinary bytes.
class PageGenerator final {
 public:
  explicit PageGenerator(std::uint32_t seed) : random_(seed) {}

  std::string piece() {
    const std::size_t k = uniform(1, kStart.size() - 1);
    switch (uniform(0, 11)) {
      case 0:
      case 1:
        return kStart;
      case 2:
      case 3:
        return kEnd;
      case 4:
        return kStart.substr(0, k);
      case 5:
        return kStart.substr(k);
      case 6:
        return kEnd.substr(0, k);
      case 7:
        return kEnd.substr(k);
      case 8:
        return std::string(uniform(1, 3), '\0');
      case 9:
        return "<";
      case 10:
        return "<!-- ";
      default: {
        std::string text(uniform(1, 6), ' ');
        for (char& c : text) c = static_cast<char>(uniform(0, 255));
        return text;
      }
    }
  }

  std::string page(std::size_t maxPieces) {
    std::string page;
    for (std::size_t i = uniform(0, maxPieces); i > 0; --i) page += piece();
    return page;
  }

 private:
  std::size_t uniform(std::size_t low, std::size_t high) {
    return std::uniform_int_distribution<std::size_t>(low, high)(random_);
  }
  std::mt19937 random_;
};

TEST(deleteMarkedSections, SameAsTheLiteralRuleOnGeneratedPages) {
  for (const std::uint32_t seed : {1u, 2u, 3u, 20240601u}) {
    PageGenerator generator(seed);
    for (int i = 0; i < 5000; ++i) {
      const std::string page = generator.page(i % 10 == 0 ? 200 : 24);
      ASSERT_EQ(readable(deleteMarkedSections(page)), readable(literalDeleteMarkedSections(page)))
          << "seed " << seed << " page " << i << ": " << readable(page);
    }
  }
}

TEST(deleteMarkedSections, SameAsTheLiteralRuleOnEveryShortSequence) {
  // The test tries every sequence of up to five of these pieces.
  const std::vector<std::string> pieces = {
      kStart,
      kEnd,
      "x",
      "<",
      kStart.substr(0, 1),
      kStart.substr(1),
      kStart.substr(0, 14),
      kStart.substr(14),
      kEnd.substr(0, 7),
      kEnd.substr(7),
      std::string(1, '\0'),
  };
  std::vector<std::size_t> index;
  for (std::size_t length = 0; length <= 5; ++length) {
    index.assign(length, 0);
    for (;;) {
      std::string page;
      for (const std::size_t i : index) page += pieces[i];
      ASSERT_EQ(deleteMarkedSections(page), literalDeleteMarkedSections(page)) << readable(page);
      std::size_t pos = 0;
      while (pos < length && ++index[pos] == pieces.size()) index[pos++] = 0;
      if (pos == length) break;
    }
  }
}

}  // namespace
}  // namespace sonarix
