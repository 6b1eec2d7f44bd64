#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SearchTerms.h"

namespace sonarix {
namespace {

using Terms = std::vector<std::string>;

TEST(SearchTerms, WordsBetweenSeparatorsAsUtf8) {
  const struct {
    const char* name;
    std::string words1251;
    Terms expected;
  } cases[] = {
      {"empty", "", {}},
      {"only spaces, the + runs of the request", "    ", {}},
      {"Cyrillic, runs of spaces",
       "\xCE\xE9  \xF2\xEE \xED\xE5 \xE2\xE5\xF7\xE5\xF0",
       {"Ой", "то", "не", "вечер"}},
      {"spaces at the ends", "  abc ", {"abc"}},
      {"apostrophe stays inside a word", "Don't stop", {"Don't", "stop"}},
      {"Ukrainian letters",
       "\xB2\xE2\xE0\xED\xEA\xEE \xBF\xE6\xE0\xEA \xBA",
       {"Іванко", "їжак", "є"}},
      {"punctuation alone is no word", "' \x97 \x85 \"\" ** ( )", {}},
      {"punctuation inside a word stays", "a*b \"c\"", {"a*b", "\"c\""}},
      {"control bytes separate",
       "a\tb\x01"
       "c\x7F"
       "d",
       {"a", "b", "c", "d"}},
      {"the unassigned byte 0x98 is no letter", "\x98", {}},
      {"digits are words", "2003", {"2003"}},
  };
  for (const auto& c : cases) EXPECT_EQ(searchTerms(c.words1251), c.expected) << c.name;
}

TEST(SearchTerms, KeepsAtMostTheFirstTerms) {
  std::string words;
  for (std::size_t i = 0; i < kMaxSearchTerms + 5; ++i) words += "w" + std::to_string(i) + " ";
  const Terms terms = searchTerms(words);
  ASSERT_EQ(terms.size(), kMaxSearchTerms);
  EXPECT_EQ(terms.front(), "w0");
  EXPECT_EQ(terms.back(), "w" + std::to_string(kMaxSearchTerms - 1));
}

TEST(MatchExpression, QuotesEveryTermAsAnFts5StringWithAPrefixStar) {
  const struct {
    const char* name;
    Terms terms;
    std::string expected;
  } cases[] = {
      {"nothing", {}, ""},
      {"one", {"калин"}, "\"калин\"*"},
      {"all required", {"a", "b"}, "\"a\"* AND \"b\"*"},
      {"quote doubled", {"a\"b"}, "\"a\"\"b\"*"},
      {"operators are plain text",
       {"OR", "NEAR(x", "title:y", "*"},
       "\"OR\"* AND \"NEAR(x\"* AND \"title:y\"* AND \"*\"*"},
      {"apostrophe left alone", {"в'ється"}, "\"в'ється\"*"},
  };
  for (const auto& c : cases) EXPECT_EQ(matchExpression(c.terms), c.expected) << c.name;
}

}  // namespace
}  // namespace sonarix
