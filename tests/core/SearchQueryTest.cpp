#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "SearchQuery.h"
#include "SearchServer.h"
#include "Windows1251.h"

namespace sonarix {
namespace {

TEST(composeSearchUrl, EveryModeAndCategory) {
  const struct {
    SearchMode mode;
    SearchCategory category;
    std::string_view path;
  } cases[] = {
      {SearchMode::ForName, SearchCategory::WhereMP3,
       "/search.php?searchtype=songname&searchwhat=mp3&words="},
      {SearchMode::ForName, SearchCategory::WhereText, "/search.php?searchtype=songname&words="},
      {SearchMode::ForName, SearchCategory::WhereAccords,
       "/search.php?searchtype=songname&searchwhat=chords&words="},
      {SearchMode::ForWords, SearchCategory::WhereMP3, "/search.php?searchtype=words&words="},
      {SearchMode::ForWords, SearchCategory::WhereText, "/search.php?searchtype=words&words="},
      {SearchMode::ForWords, SearchCategory::WhereAccords,
       "/search.php?searchtype=words&searchwhat=chords&words="},
      {SearchMode::ForSinger, SearchCategory::WhereMP3,
       "/search.php?searchtype=singername&searchwhat=mp3&words="},
      {SearchMode::ForSinger, SearchCategory::WhereText,
       "/search.php?searchtype=singername&words="},
      {SearchMode::ForSinger, SearchCategory::WhereAccords,
       "/search.php?searchtype=singername&searchwhat=chords&words="},
  };
  const std::string host = "http://" + std::string(kSearchServerHost);
  // The query is "Ночь, улица" as typed; the filtered query goes last, as raw 1251 bytes.
  const std::string query = "\xCD\xEE\xF7\xFC, \xF3\xEB\xE8\xF6\xE0";
  const std::string filtered = "\xCD\xEE\xF7\xFC++\xF3\xEB\xE8\xF6\xE0";
  for (const auto& c : cases) {
    EXPECT_EQ(composeSearchUrl(c.mode, c.category, query), host + std::string(c.path) + filtered)
        << c.path;
    EXPECT_EQ(composeSearchUrl(c.mode, c.category, ""), host + std::string(c.path)) << c.path;
  }
}

TEST(composeSearchUrl, QueryCannotAddOrSplitKeys) {
  EXPECT_EQ(
      composeSearchUrl(SearchMode::ForName, SearchCategory::WhereMP3, "a&searchwhat=chords#x?y%20"),
      "http://" + std::string(kSearchServerHost) +
          "/search.php?searchtype=songname&searchwhat=mp3&words=a+searchwhat+chords+x+y+20");
}

TEST(composeSearchUrl, AsksTheServiceAtTheAuthorityGiven) {
  const std::string_view authorities[] = {"kitchen.local:8053", "192.168.1.20", "[fd00::5]:8053"};
  for (std::string_view authority : authorities) {
    EXPECT_EQ(composeSearchUrl(SearchMode::ForWords, SearchCategory::WhereAccords, "ab", authority),
              "http://" + std::string(authority) +
                  "/search.php?searchtype=words&searchwhat=chords&words=ab");
  }
}

TEST(filterQuery, Examples) {
  const struct {
    std::string_view query;
    std::string_view filtered;
  } cases[] = {
      {"Don't stop - 2003", "Don't+stop+++2003"},
      // This is «Ночь, улица, фонарь».
      {"\xCD\xEE\xF7\xFC, \xF3\xEB\xE8\xF6\xE0, \xF4\xEE\xED\xE0\xF0\xFC",
       "\xCD\xEE\xF7\xFC\x2B\x2B\xF3\xEB\xE8\xF6\xE0\x2B\x2B\xF4\xEE\xED\xE0\xF0\xFC"},
      // This is «Ёлки-палки».
      {"\xA8\xEB\xEA\xE8-\xEF\xE0\xEB\xEA\xE8", "\xA8\xEB\xEA\xE8\x2B\xEF\xE0\xEB\xEA\xE8"},
      // This is «Їжак і ґанок»; ґ is outside the alphabet.
      {"\xAF\xE6\xE0\xEA \xB3 \xB4\xE0\xED\xEE\xEA", "\xAF\xE6\xE0\xEA+\xB3++\xE0\xED\xEE\xEA"},
      {"a+b&c=d", "a+b+c+d"},
      {"it\x92s it's", "it+s+it's"},
      {" .,;:!?-=+&%#\xB9\x96\x97\xAB\xBB", "++++++++++++++++++"},
      {"  Trailing  ", "++Trailing++"},
      {"", ""},
      {std::string_view("a\0b", 3), "a+b"},
  };
  for (const auto& c : cases) EXPECT_EQ(filterQuery(c.query), c.filtered) << c.query;
}

TEST(filterQuery, TypedTextThroughTheEncoder) {
  EXPECT_EQ(filterQuery(encodeWindows1251("Ночь, улица, фонарь")),
            "\xCD\xEE\xF7\xFC\x2B\x2B\xF3\xEB\xE8\xF6\xE0\x2B\x2B\xF4\xEE\xED\xE0\xF0\xFC");
  EXPECT_EQ(filterQuery(encodeWindows1251("Їжак і ґанок")), encodeWindows1251("Їжак+і++анок"));
  // A character 1251 cannot hold (here a CJK one and a note outside the BMP) becomes one "+".
  EXPECT_EQ(filterQuery(encodeWindows1251("песня中\U0001F3B5")), encodeWindows1251("песня++"));
}

TEST(kQueryAlphabet, HoldsExactlyTheLettersDigitsAndApostrophe) {
  const std::string literal = encodeWindows1251(
      "01234567890abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
      "абвгдеёжзийклмнопрстуфхцчшщъыьэюяАБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯєіїЄІЇ'");
  ASSERT_EQ(literal.size(), 136u);
  EXPECT_EQ(kQueryAlphabet, literal);

  // The byte ranges of its groups give the same set.
  bool member[256] = {};
  const struct {
    int first, last;
  } ranges[] = {{0x30, 0x39}, {0x61, 0x7A}, {0x41, 0x5A}, {0xE0, 0xFF}, {0xC0, 0xDF},
                {0xB8, 0xB8}, {0xA8, 0xA8}, {0xBA, 0xBA}, {0xB3, 0xB3}, {0xBF, 0xBF},
                {0xAA, 0xAA}, {0xB2, 0xB2}, {0xAF, 0xAF}, {0x27, 0x27}};
  for (const auto& r : ranges)
    for (int b = r.first; b <= r.last; ++b) member[b] = true;

  int members = 0;
  for (int b = 0; b < 256; ++b) {
    const std::string byte(1, static_cast<char>(b));
    const bool inLiteral = literal.find(byte) != std::string::npos;
    EXPECT_EQ(member[b], inLiteral) << "byte " << b;
    EXPECT_EQ(filterQuery(byte), inLiteral ? byte : "+") << "byte " << b;
    members += inLiteral;
  }
  EXPECT_EQ(members, 135);  // The second 0 adds nothing.
  for (const int outside : {0xB4, 0xA5, 0xA2, 0xA1, 0xA0, 0x92, 0x2B, 0x20, 0x00, 0x98, 0xB9})
    EXPECT_FALSE(member[outside]) << "byte " << outside;
}

}  // namespace
}  // namespace sonarix
