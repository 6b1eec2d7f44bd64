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

const std::string S(SectionStartMarker);
const std::string E(SectionEndMarker);

// Shows the markers as [S] and [E] and other non-printable bytes in hex.
std::string Readable(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (text.substr(i).starts_with(S)) {
      out += "[S]";
      i += S.size();
    } else if (text.substr(i).starts_with(E)) {
      out += "[E]";
      i += E.size();
    } else {
      const auto c = static_cast<unsigned char>(text[i++]);
      if (c >= 0x20 && c < 0x7F) {
        out += static_cast<char>(c);
      } else {
        static const char hex[] = "0123456789ABCDEF";
        out += "\\x";
        out += hex[c >> 4];
        out += hex[c & 15];
      }
    }
  }
  return out;
}

// A page written with [S] and [E] standing for the markers.
std::string Page(std::string_view pattern) {
  std::string out;
  for (std::size_t i = 0; i < pattern.size();) {
    if (pattern.substr(i).starts_with("[S]")) {
      out += S;
      i += 3;
    } else if (pattern.substr(i).starts_with("[E]")) {
      out += E;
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
    const std::string page = Page(c.page);
    EXPECT_EQ(Readable(deleteMarkedSections(page)), Readable(Page(c.cleaned))) << c.page;
    EXPECT_EQ(literalDeleteMarkedSections(page), Page(c.cleaned)) << c.page;
  }
}

TEST(deleteMarkedSections, MarkersInAnotherFormAreText) {
  const std::string_view lookalikes[] = {
      "<!-- \xEE\xF2 \xF1\xE8\xF5 -->",                 // small first letter
      "<!-- \xCE\xD2 \xD1\xC8\xD5 -->",                 // capitals
      "<!--\xCE\xF2 \xF1\xE8\xF5 -->",                  // a space missing
      "<!--  \xCE\xF2 \xF1\xE8\xF5 -->",                // a space more
      "<!-- \xCE\xF2  \xF1\xE8\xF5 -->",
      "<!-- \xCE\xF2 \xF1\xE8\xF5-->",
      "<!-- \xD0\x9E\xD1\x82 \xD1\x81\xD0\xB8\xD1\x85 -->",  // UTF-8
      "<!- \xCE\xF2 \xF1\xE8\xF5 -->",
      "< !-- \xCE\xF2 \xF1\xE8\xF5 -->",
      "<!-- \xCE\xF2 \xF1\xE8\xF5 --",
  };
  for (const std::string_view start : lookalikes) {
    const std::string page = "A" + std::string(start) + "x" + E + "B";
    EXPECT_EQ(deleteMarkedSections(page), page) << Readable(start);
    const std::string swapped = "A" + S + "x" + std::string(start) + "B";
    EXPECT_EQ(deleteMarkedSections(swapped), swapped) << Readable(start);
  }
  const std::string utf8End = "<!-- \xD0\x94\xD0\xBE \xD1\x81\xD0\xB8\xD1\x85 -->";
  const std::string page = "A" + S + "x" + utf8End + "B";
  EXPECT_EQ(deleteMarkedSections(page), page);
}

TEST(deleteMarkedSections, MarkerFormedAtAJunctionIsFoundInTheNextPass) {
  for (std::size_t k = 1; k < S.size(); ++k) {
    const std::string sHead = S.substr(0, k), sTail = S.substr(k);
    const std::string eHead = E.substr(0, k), eTail = E.substr(k);
    const std::string pages[] = {
        // A start marker forms and pairs with the next end marker.
        "A" + sHead + S + "x" + E + sTail + "y" + E + "B",
        // Formed twice in a row.
        "A" + sHead + S + "x" + E + sHead + S + "y" + E + sTail + "z" + E + sTail + "w" + E + "B",
        // An end marker forms: it stands before the next start marker, so cleaning stops.
        "A" + eHead + S + "x" + E + eTail + "y" + S + "z" + E + "B",
        // A start marker forms but no end marker follows.
        "A" + sHead + S + "x" + E + sTail + "y",
        // The junction is at the very start or the very end of the page.
        S + "x" + E + sTail + "y" + E + "B",
        "A" + sHead + S + "x" + E,
        // A formed start marker swallows a later start marker.
        "A" + sHead + S + "x" + E + sTail + S + "y" + E + "B" + E + "C",
        // Halves that never meet.
        "A" + sHead + "x" + S + "y" + E + "z" + sTail + "B",
    };
    for (const std::string& page : pages)
      ASSERT_EQ(Readable(deleteMarkedSections(page)), Readable(literalDeleteMarkedSections(page))) << "k=" << k << " " << Readable(page);
  }
  const std::string formed = "A" + S.substr(0, 5) + S + "x" + E + S.substr(5) + "y" + E + "B";
  EXPECT_EQ(deleteMarkedSections(formed), "AB");
}

TEST(deleteMarkedSections, KeepsNulAndEveryOtherByte) {
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  EXPECT_EQ(deleteMarkedSections(bytes), bytes);
  EXPECT_EQ(deleteMarkedSections(bytes + S + bytes + E + bytes), bytes + bytes);
  const std::string nul(3, '\0');
  EXPECT_EQ(deleteMarkedSections(nul + S + nul + E + nul), nul + nul);
}

// Pieces a generated page is made of: markers, their halves (so markers form at
// junctions), look-alikes, NUL, '<' and ordinary bytes.
class PageGenerator final {
 public:
  explicit PageGenerator(std::uint32_t seed) : random_(seed) {}

  std::string Piece() {
    const std::size_t k = Uniform(1, S.size() - 1);
    switch (Uniform(0, 11)) {
      case 0: case 1: return S;
      case 2: case 3: return E;
      case 4: return S.substr(0, k);
      case 5: return S.substr(k);
      case 6: return E.substr(0, k);
      case 7: return E.substr(k);
      case 8: return std::string(Uniform(1, 3), '\0');
      case 9: return "<";
      case 10: return "<!-- ";
      default: {
        std::string text(Uniform(1, 6), ' ');
        for (char& c : text) c = static_cast<char>(Uniform(0, 255));
        return text;
      }
    }
  }

  std::string Page(std::size_t maxPieces) {
    std::string page;
    for (std::size_t i = Uniform(0, maxPieces); i > 0; --i) page += Piece();
    return page;
  }

 private:
  std::size_t Uniform(std::size_t low, std::size_t high) {
    return std::uniform_int_distribution<std::size_t>(low, high)(random_);
  }
  std::mt19937 random_;
};

TEST(deleteMarkedSections, SameAsTheLiteralRuleOnGeneratedPages) {
  for (const std::uint32_t seed : {1u, 2u, 3u, 20240601u}) {
    PageGenerator generator(seed);
    for (int i = 0; i < 5000; ++i) {
      const std::string page = generator.Page(i % 10 == 0 ? 200 : 24);
      ASSERT_EQ(Readable(deleteMarkedSections(page)), Readable(literalDeleteMarkedSections(page)))
          << "seed " << seed << " page " << i << ": " << Readable(page);
    }
  }
}

TEST(deleteMarkedSections, SameAsTheLiteralRuleOnEveryShortSequence) {
  // Every sequence of up to five of these pieces.
  const std::vector<std::string> pieces = {
      S, E, "x", "<", S.substr(0, 1), S.substr(1), S.substr(0, 14), S.substr(14),
      E.substr(0, 7), E.substr(7), std::string(1, '\0'),
  };
  std::vector<std::size_t> index;
  for (std::size_t length = 0; length <= 5; ++length) {
    index.assign(length, 0);
    for (;;) {
      std::string page;
      for (const std::size_t i : index) page += pieces[i];
      ASSERT_EQ(deleteMarkedSections(page), literalDeleteMarkedSections(page)) << Readable(page);
      std::size_t pos = 0;
      while (pos < length && ++index[pos] == pieces.size()) index[pos++] = 0;
      if (pos == length) break;
    }
  }
}

}  // namespace
}  // namespace sonarix
