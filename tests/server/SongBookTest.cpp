#include <gtest/gtest.h>

#include <set>
#include <string>

#include "SongBook.h"
#include "SongTone.h"
#include "Windows1251.h"

namespace sonarix {
namespace {

TEST(SongBook, ReadsSongsWithTheirSheets) {
  const std::vector<Song> songs = parseSongBook(
      "# a comment\n"
      "{title: Первая}\n{artist: Хор}\n{subtitle: Слова народные}\n{key: Am}\n"
      "\n[Am]Строка [E]один\r\n\n\n   Строка два   \n\n"
      "{new_song}\n"
      "{t: Вторая}\n{artist: Певец}\nТолько строка\n");
  ASSERT_EQ(songs.size(), 2u);
  EXPECT_EQ(songs[0].id, 1);
  EXPECT_EQ(songs[0].title, "Первая");
  EXPECT_EQ(songs[0].singer, "Хор");
  EXPECT_EQ(songs[0].credits, "Слова народные");
  EXPECT_EQ(songs[0].key, "Am");
  // Blank lines before and after a song go; a run of them between verses is one.
  EXPECT_EQ(songs[0].sheet, (std::vector<std::string>{"[Am]Строка [E]один", "", "Строка два"}));
  EXPECT_EQ(songs[1].id, 2);
  EXPECT_EQ(songs[1].title, "Вторая");
  EXPECT_TRUE(songs[1].credits.empty());
  EXPECT_EQ(songs[1].sheet, (std::vector<std::string>{"Только строка"}));
}

TEST(SongBook, TellsTheLineOfAFault) {
  const struct {
    const char* name;
    const char* text;
    const char* line;
  } cases[] = {
      {"unknown directive", "{title: A}\n{artist: B}\n{tempo: 90}\nx\n", "line 3"},
      {"unclosed directive", "{title: A\n", "line 1"},
      {"directive without value", "{title:}\n", "line 1"},
      {"title twice", "{title: A}\n{title: B}\n", "line 2"},
      {"no title", "{artist: B}\nx\n{new_song}\n", "line 3"},
      {"no singer", "{title: A}\nx\n", "line 2"},
      {"no sheet", "{title: A}\n{artist: B}\n{ns}\n{title: C}\n{artist: D}\ny\n", "line 3"},
  };
  for (const auto& c : cases) {
    try {
      parseSongBook(c.text);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const SongBookError& e) {
      EXPECT_NE(std::string(e.what()).find(c.line), std::string::npos)
          << c.name << ": " << e.what();
    }
  }
}

TEST(SongBook, TheDemoCatalogueIsCompleteAndFitsWindows1251) {
  const std::vector<Song> songs = parseSongBook(demoSongBook());
  ASSERT_GE(songs.size(), 60u);
  std::set<std::string> titles;
  for (const Song& song : songs) {
    SCOPED_TRACE(song.title);
    EXPECT_TRUE(titles.insert(song.title).second) << "title twice";
    EXPECT_FALSE(song.credits.empty());
    EXPECT_FALSE(song.key.empty());
    EXPECT_GE(song.sheet.size(), 4u);
    EXPECT_FALSE(songChords(song).empty());
    // Every character has a Windows-1251 byte, so pages show it and queries can name it.
    for (const std::string& text : {song.title, song.singer, song.credits, songLyrics(song)})
      EXPECT_EQ(decodeWindows1251(encodeWindows1251(text)), text);
  }
}

}  // namespace
}  // namespace sonarix
