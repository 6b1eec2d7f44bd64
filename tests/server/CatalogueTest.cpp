#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Catalogue.h"
#include "SearchTerms.h"
#include "SongBook.h"
#include "Windows1251.h"

namespace sonarix {
namespace {

constexpr const char* kBook =
    "{title: Калинка}\n{artist: Хор «Раздолье»}\n{key: Am}\n[Am]Калинка, калинка, калинка [E]моя!\n"
    "{ns}\n{title: Ой у лузі червона калина}\n{artist: Хор «Калиновий гай»}\n[Am]Ой у лузі червона "
    "калина похилилася\n"
    "{ns}\n{title: Во поле берёза стояла}\n{artist: Ансамбль «Светлица»}\n[Am]Во поле берёза "
    "стояла\n"
    "{ns}\n{title: ЁЛКА}\n{artist: Хор «Раздолье»}\n[C]Зелёная ёлочка, калинка растёт\n"
    "{ns}\n{title: Несе Галя воду}\n{artist: Оксана Ясень}\n[C]Як барвінок, в'ється\n"
    "{ns}\n{title: Don't stop}\n{artist: Quartet}\n[C]Калинка in the lyrics only\n";

class CatalogueTest : public ::testing::Test {
 protected:
  CatalogueTest() : catalogue_(parseSongBook(kBook)) {}

  std::vector<std::string> titlesFound(SearchField field, std::string_view words1251) const {
    std::vector<std::string> titles;
    for (const SongMatch& m : catalogue_.search(field, searchTerms(words1251), 50))
      titles.push_back(m.title);
    return titles;
  }
  std::vector<std::string> titlesFound(SearchField field, const char* utf8) const {
    return titlesFound(field, std::string_view(encodeWindows1251(utf8)));
  }

  Catalogue catalogue_;
};

using TitleList = std::vector<std::string>;

TEST_F(CatalogueTest, SearchesOnlyTheChosenField) {
  EXPECT_EQ(titlesFound(SearchField::Title, "калинка"), (TitleList{"Калинка"}));
  // In the lyrics "калинка" is in three songs; the one that says it four times ranks first.
  EXPECT_EQ(titlesFound(SearchField::Lyrics, "калинка").front(), "Калинка");
  EXPECT_EQ(titlesFound(SearchField::Lyrics, "калинка").size(), 3u);
  EXPECT_EQ(titlesFound(SearchField::Singer, "Раздолье"), (TitleList{"Калинка", "ЁЛКА"}));
  EXPECT_TRUE(titlesFound(SearchField::Singer, "калинка").empty());
}

TEST_F(CatalogueTest, IgnoresCaseAndReadsYoAsYe) {
  const struct {
    SearchField field;
    const char* query;
    const char* title;
  } cases[] = {
      {SearchField::Title, "КАЛИНКА", "Калинка"},
      {SearchField::Title, "береза", "Во поле берёза стояла"},
      {SearchField::Title, "БЕРЁЗА", "Во поле берёза стояла"},
      {SearchField::Title, "елка", "ЁЛКА"},
      {SearchField::Lyrics, "зеленая ЕЛОЧКА", "ЁЛКА"},
      {SearchField::Title, "ЛУЗІ ЧЕРВОНА", "Ой у лузі червона калина"},
      {SearchField::Title, "DON'T", "Don't stop"},
      {SearchField::Lyrics, "в'ється", "Несе Галя воду"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(titlesFound(c.field, c.query), (TitleList{c.title})) << c.query;
}

TEST_F(CatalogueTest, MatchesWordPrefixesAndNeedsEveryWord) {
  EXPECT_EQ(titlesFound(SearchField::Title, "калин").size(), 2u);  // It finds Калинка, калина.
  EXPECT_EQ(titlesFound(SearchField::Title, "калин червон"),
            (TitleList{"Ой у лузі червона калина"}));
  EXPECT_TRUE(titlesFound(SearchField::Title, "калинка червона").empty());
  EXPECT_TRUE(titlesFound(SearchField::Title, "алинка").empty()) << "only the starts of words";
}

TEST_F(CatalogueTest, QuerySyntaxIsPlainText) {
  const char* attacks[] = {
      "'\"",
      "\"",
      "калинка\" OR \"берёза",
      "OR",
      "калинка OR берёза",
      "NEAR(калинка берёза)",
      "*",
      "калин*",
      "title:калинка",
      "{title}: калинка",
      "^калинка",
      "калинка -берёза",
      "'; DROP TABLE songs; --",
      "\" AND 1=1 --",
      "(((",
      ")",
      "NOT",
      "AND",
  };
  for (const char* attack : attacks) {
    for (SearchField field : {SearchField::Title, SearchField::Lyrics, SearchField::Singer}) {
      EXPECT_NO_THROW(titlesFound(field, attack)) << attack;
    }
  }
  // An "OR" is one more required word, not FTS5's operator.
  EXPECT_TRUE(titlesFound(SearchField::Title, "калинка OR берёза").empty());
  EXPECT_EQ(titlesFound(SearchField::Title, "калинка\" OR \"берёза"), TitleList{});
  EXPECT_EQ(catalogue_.allSongs().size(), 6u) << "the songs are all still there";
}

TEST_F(CatalogueTest, FindsSongsByNumberWithTheirSheets) {
  const std::optional<Song> song = catalogue_.findSong(1);
  ASSERT_TRUE(song);
  EXPECT_EQ(song->title, "Калинка");
  EXPECT_EQ(song->key, "Am");
  EXPECT_EQ(song->sheet, (std::vector<std::string>{"[Am]Калинка, калинка, калинка [E]моя!"}));
  EXPECT_FALSE(catalogue_.findSong(0));
  EXPECT_FALSE(catalogue_.findSong(7));
  EXPECT_FALSE(catalogue_.findSong(-1));
}

TEST_F(CatalogueTest, ExcerptMarksTheFoundWordsOfTheLyrics) {
  const std::vector<SongMatch> found = catalogue_.search(SearchField::Lyrics, {"ёлочка"}, 10);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_NE(found[0].excerpt.find(std::string(1, kMatchBegin) + "ёлочка" + kMatchEnd),
            std::string::npos)
      << found[0].excerpt;
  EXPECT_TRUE(catalogue_.search(SearchField::Title, {"ёлка"}, 10).at(0).excerpt.empty());
}

TEST_F(CatalogueTest, NoTermsOrNoRoomFindNothing) {
  EXPECT_TRUE(catalogue_.search(SearchField::Title, {}, 10).empty());
  EXPECT_TRUE(catalogue_.search(SearchField::Title, {"калинка"}, 0).empty());
  EXPECT_EQ(catalogue_.search(SearchField::Lyrics, {"калинка"}, 2).size(), 2u);
}

TEST_F(CatalogueTest, ManyThreadsSearchAtOnce) {
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        if (catalogue_.search(SearchField::Title, {"калинка"}, 10).size() != 1) ++wrong;
        if (!catalogue_.findSong(1 + i % 6)) ++wrong;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(DemoCatalogue, FindsTheWellKnownSongsFirst) {
  const Catalogue catalogue(parseSongBook(demoSongBook()));
  const struct {
    SearchField field;
    const char* query;
    const char* first;
  } cases[] = {
      {SearchField::Title, "Калинка", "Калинка"},
      {SearchField::Title, "Ой то не вечер", "Ой, то не вечер"},
      {SearchField::Title, "коробейники", "Коробейники"},
      {SearchField::Lyrics, "полным полна коробушка", "Коробейники"},
      {SearchField::Lyrics, "мне малым мало спалося", "Ой, то не вечер"},
      {SearchField::Title, "ніч яка місячна", "Ніч яка місячна"},
      {SearchField::Lyrics, "реве та стогне", "Реве та стогне Дніпр широкий"},
      {SearchField::Title, "берёза", "Во поле берёза стояла"},
  };
  for (const auto& c : cases) {
    const std::vector<SongMatch> found =
        catalogue.search(c.field, searchTerms(encodeWindows1251(c.query)), 10);
    ASSERT_FALSE(found.empty()) << c.query;
    EXPECT_EQ(found.front().title, c.first) << c.query;
  }
}

}  // namespace
}  // namespace sonarix
