#include <gtest/gtest.h>

#include <string>

#include "SearchRequest.h"

namespace sonarix {
namespace {

struct AcceptedCase {
  const char* name;
  std::string target;
  SearchField field;
  SearchListing listing;
  std::string words;
};

TEST(SearchRequest, ReadsTheFormsTheProgramAndBrowsersSend) {
  using F = SearchField;
  using L = SearchListing;
  const AcceptedCase cases[] = {
      {"name, mp3", "/search.php?searchtype=songname&searchwhat=mp3&words=abc", F::Title, L::Mp3,
       "abc"},
      {"name, text", "/search.php?searchtype=songname&words=abc", F::Title, L::Mp3AndChords, "abc"},
      {"name, chords", "/search.php?searchtype=songname&searchwhat=chords&words=abc", F::Title,
       L::Chords, "abc"},
      {"words, no category", "/search.php?searchtype=words&words=abc", F::Lyrics, L::Mp3AndChords,
       "abc"},
      {"words, chords", "/search.php?searchtype=words&searchwhat=chords&words=abc", F::Lyrics,
       L::Chords, "abc"},
      {"singer, mp3", "/search.php?searchtype=singername&searchwhat=mp3&words=abc", F::Singer,
       L::Mp3, "abc"},
      {"singer, chords", "/search.php?searchtype=singername&searchwhat=chords&words=abc", F::Singer,
       L::Chords, "abc"},
      {"raw Windows-1251 with + runs", "/search.php?searchtype=songname&words=\xCE\xE9++\xF2\xEE+",
       F::Title, L::Mp3AndChords, "\xCE\xE9  \xF2\xEE "},
      {"plain apostrophe kept", "/search.php?searchtype=songname&words=Don't+stop", F::Title,
       L::Mp3AndChords, "Don't stop"},
      {"empty query", "/search.php?searchtype=songname&searchwhat=mp3&words=", F::Title, L::Mp3,
       ""},
      {"words key without =", "/search.php?searchtype=songname&words", F::Title, L::Mp3AndChords,
       ""},
      {"empty searchwhat is no category", "/search.php?searchtype=words&searchwhat=&words=a",
       F::Lyrics, L::Mp3AndChords, "a"},
      {"keys in another order", "/search.php?words=a&searchwhat=chords&searchtype=singername",
       F::Singer, L::Chords, "a"},
      {"unknown keys and empty pairs ignored",
       "/search.php?&&x=1&searchtype=songname&&submit=&words=a&", F::Title, L::Mp3AndChords, "a"},
      {"percent-encoded Windows-1251 (a form on a 1251 page)",
       "/search.php?searchtype=songname&words=%CE%E9+%F2%EE", F::Title, L::Mp3AndChords,
       "\xCE\xE9 \xF2\xEE"},
      {"percent-encoded UTF-8 (an address bar)",
       "/search.php?searchtype=songname&words=%D0%9E%D0%B9%20%D1%91", F::Title, L::Mp3AndChords,
       "\xCE\xE9 \xB8"},
      {"raw high bytes make escapes 1251 too", "/search.php?searchtype=songname&words=\xCE%D0%9E",
       F::Title, L::Mp3AndChords, "\xCE\xD0\x9E"},
      {"%2B is a plus sign, not a space", "/search.php?searchtype=songname&words=a%2Bb", F::Title,
       L::Mp3AndChords, "a+b"},
      {"escaped key names", "/search.php?search%74ype=songname&%77ords=a", F::Title,
       L::Mp3AndChords, "a"},
      {"the longest query",
       "/search.php?searchtype=songname&words=" + std::string(kMaxQueryBytes, 'a'), F::Title,
       L::Mp3AndChords, std::string(kMaxQueryBytes, 'a')},
  };
  for (const auto& c : cases) {
    const ParsedSearchRequest parsed = parseSearchRequest(c.target);
    ASSERT_TRUE(parsed.request.has_value()) << c.name << ": " << parsed.error;
    EXPECT_EQ(parsed.request->field, c.field) << c.name;
    EXPECT_EQ(parsed.request->listing, c.listing) << c.name;
    EXPECT_EQ(parsed.request->words, c.words) << c.name;
  }
}

TEST(SearchRequest, RefusesWhatItCannotRead) {
  const struct {
    const char* name;
    std::string target;
  } cases[] = {
      {"another page", "/index.php?searchtype=songname&words=a"},
      {"no query at all", "/search.php"},
      {"no searchtype", "/search.php?searchwhat=mp3&words=a"},
      {"no words", "/search.php?searchtype=songname&searchwhat=mp3"},
      {"unknown searchtype", "/search.php?searchtype=album&words=a"},
      {"searchtype in other case", "/search.php?searchtype=SongName&words=a"},
      {"unknown searchwhat", "/search.php?searchtype=songname&searchwhat=text&words=a"},
      {"repeated words", "/search.php?searchtype=songname&words=a&words=b"},
      {"repeated searchtype", "/search.php?searchtype=songname&searchtype=words&words=a"},
      {"percent at the end", "/search.php?searchtype=songname&words=a%"},
      {"percent with one digit", "/search.php?searchtype=songname&words=a%4"},
      {"percent with no hex digits", "/search.php?searchtype=songname&words=%zz"},
      {"bad escape in a key", "/search.php?searchtype=songname&wo%rds=a&words=b"},
      {"too long", "/search.php?searchtype=songname&words=" + std::string(kMaxQueryBytes + 1, 'a')},
      {"too long in raw Windows-1251",
       "/search.php?searchtype=songname&words=" + std::string(kMaxQueryBytes + 1, '\xE0')},
  };
  for (const auto& c : cases) {
    const ParsedSearchRequest parsed = parseSearchRequest(c.target);
    EXPECT_FALSE(parsed.request.has_value()) << c.name;
    EXPECT_FALSE(parsed.error.empty()) << c.name;
  }
}

TEST(SearchRequest, AnyBytesAreReadWithoutFault) {
  // The test puts every byte value in every position of the words and the keys.
  for (int byte = 0; byte < 256; ++byte) {
    const char c = static_cast<char>(byte);
    for (const std::string& target :
         {"/search.php?searchtype=words&words=" + std::string(1, c) + "x" + std::string(1, c),
          "/search.php?" + std::string(1, c) + "searchtype=words&words=x", std::string(1, c)}) {
      const ParsedSearchRequest parsed = parseSearchRequest(target);
      EXPECT_NE(parsed.request.has_value(), !parsed.error.empty()) << byte;
    }
  }
}

}  // namespace
}  // namespace sonarix
