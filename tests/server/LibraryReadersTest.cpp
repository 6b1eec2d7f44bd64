#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AudioTags.h"
#include "ByteRange.h"
#include "ChordProReader.h"
#include "LibraryScanner.h"
#include "LibraryText.h"
#include "ServerOptions.h"

namespace sonarix {
namespace {

using Lines = std::vector<std::string>;

TEST(ChordProReader, ReadsWhatPlayersRead) {
  const struct {
    const char* name;
    std::string text;
    std::vector<Song> songs;  // The test compares all but the ids.
  } cases[] = {
      {"plain song",
       "{title: Ой, то не вечер}\n{artist: Казаки}\n{key: Am}\n[Am]Ой, то не [E]вечер\n",
       {{0, "Ой, то не вечер", "Казаки", "", "Am", {"[Am]Ой, то не [E]вечер"}}}},
      {"short names, spaces, CR LF, BOM",
       "\xEF\xBB\xBF{t:Title}\r\n{st: Words by X}\r\n{ARTIST : Anna }\r\nline\r\n",
       {{0, "Title", "Anna", "Words by X", "", {"line"}}}},
      {"two songs, unknown directives and comments ignored",
       "{title: A}\n{capo: 2}\n{x_custom: y}\n# comment\n{soc}\nla\n{eoc}\n{new_song}\n{title: "
       "B}\n{meta: artist Bob}\nlb\n",
       {{0, "A", "", "", "", {"la"}}, {0, "B", "Bob", "", "", {"lb"}}}},
      {"no title: the file's name",
       "[C]Just a line\n",
       {{0, "my song", "", "", "", {"[C]Just a line"}}}},
      {"comment directives become lines",
       "{title: C}\n{c: Chorus}\nla\n",
       {{0, "C", "", "", "", {"(Chorus)", "la"}}}},
      {"a title given twice keeps the first",
       "{title: First}\n{title: Second}\nx\n",
       {{0, "First", "", "", "", {"x"}}}},
      {"verses apart by one empty line",
       "{title: V}\n\na\n\n\n\nb\n\n",
       {{0, "V", "", "", "", {"a", "", "b"}}}},
      {"unclosed brace is text", "{title: U}\n{oops\n", {{0, "U", "", "", "", {"{oops"}}}},
      {"ill-formed UTF-8 and NUL bytes",
       std::string("{title: X\xFF\xC0Y}\nA\0B\n", 18),
       {{0, "X\xEF\xBF\xBD\xEF\xBF\xBDY", "", "", "", {"AB"}}}},
      {"nothing but directives without a song", "{new_song}\n{ns}\n", {}},
      {"empty file", "", {}},
  };
  for (const auto& c : cases) {
    const std::vector<Song> songs = readChordPro(c.text, "my_song.cho");
    ASSERT_EQ(songs.size(), c.songs.size()) << c.name;
    for (std::size_t i = 0; i < songs.size(); ++i) {
      EXPECT_EQ(songs[i].title, c.songs[i].title) << c.name;
      EXPECT_EQ(songs[i].singer, c.songs[i].singer) << c.name;
      EXPECT_EQ(songs[i].credits, c.songs[i].credits) << c.name;
      EXPECT_EQ(songs[i].key, c.songs[i].key) << c.name;
      EXPECT_EQ(songs[i].sheet, c.songs[i].sheet) << c.name;
    }
  }
}

TEST(ChordProReader, HugeInputIsCutNotRefused) {
  std::string text = "{title: " + std::string(100000, 'T') + "}\n";
  for (int i = 0; i < 30000; ++i)
    text += "[Am]a line of the song number " + std::to_string(i) + "\n";
  const std::vector<Song> songs = readChordPro(text, "big.cho");
  ASSERT_EQ(songs.size(), 1u);
  EXPECT_LE(songs[0].title.size(), kMaxNameBytes);
  std::size_t bytes = 0;
  for (const std::string& line : songs[0].sheet) bytes += line.size() + 1;
  EXPECT_LE(bytes, kMaxLyricsBytes);
  EXPECT_GT(songs[0].sheet.size(), 1000u);

  std::string many;
  for (std::size_t i = 0; i < kMaxSongsPerFile + 50; ++i) many += "{title: s}\nx\n{new_song}\n";
  EXPECT_EQ(readChordPro(many, "many.cho").size(), kMaxSongsPerFile);
}

TEST(LibraryText, CleansCutsAndNames) {
  EXPECT_EQ(cleanUtf8("ok ёлка \xCE\xBD"), "ok ёлка \xCE\xBD");
  EXPECT_EQ(cleanUtf8("a\r\nb\rc\x01\x7F"), "a\nb\nc");
  EXPECT_EQ(cleanUtf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD")
      << "a surrogate is not UTF-8";
  EXPECT_EQ(cleanUtf8("\xF0\x9F\x8E\xB5"), "\xF0\x9F\x8E\xB5");
  EXPECT_EQ(clipText("  ёёё  ", 5), "ёё") << "cut at a character, spaces gone";
  EXPECT_EQ(clipText("ab", 0), "");
  EXPECT_EQ(titleOfFileName("01_Калинка.mp3"), "01 Калинка");
  EXPECT_EQ(titleOfFileName(".hidden"), ".hidden");
  EXPECT_EQ(titleOfFileName("no extension"), "no extension");
}

TEST(LibraryText, LyricsFromLrcAndText) {
  const struct {
    const char* text;
    const char* lyrics;
  } cases[] = {
      {"[ar:Anna]\n[ti:Song]\n[00:01.00]First line\n[00:02.50][01:02.00]Second line\n",
       "First line\nSecond line"},
      {"Plain words\r\nof a song\n", "Plain words\nof a song"},
      {"[Chorus]\nla la\n", "[Chorus]\nla la"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(lyricsOfText(c.text), c.lyrics) << c.text;
}

TEST(AudioKinds, ExtensionsAndContentTypes) {
  const struct {
    const char* name;
    const char* kind;
    const char* type;
  } cases[] = {
      {"a.mp3", "mp3", "audio/mpeg"},
      {"B.FLAC", "flac", "audio/flac"},
      {"c.ogg", "ogg", "audio/ogg"},
      {"c.oga", "ogg", "audio/ogg"},
      {"d.opus", "opus", "audio/ogg; codecs=opus"},
      {"e.M4a", "m4a", "audio/mp4"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(audioKindOf(c.name), c.kind) << c.name;
    EXPECT_EQ(audioContentType(audioKindOf(c.name)), c.type) << c.name;
  }
  for (const char* name : {"a.wav", "a.txt", "mp3", "a.mp3.part", "a."})
    EXPECT_EQ(audioKindOf(name), "") << name;
  for (const char* name : {"a.cho", "a.chordpro", "a.CHOPRO", "a.crd", "a.pro"})
    EXPECT_TRUE(isChordProFile(name)) << name;
  for (const char* name : {"a.txt", "cho", "a.pdf"}) EXPECT_FALSE(isChordProFile(name)) << name;
}

TEST(ByteRange, ReadsTheRangeHeader) {
  using Kind = RangeRequest::Kind;
  const struct {
    const char* header;
    std::uint64_t size;
    Kind kind;
    ByteRange range;
    const char* contentRange;
  } cases[] = {
      {"bytes=0-9", 100, Kind::Part, {0, 9}, "bytes 0-9/100"},
      {"bytes=90-", 100, Kind::Part, {90, 99}, "bytes 90-99/100"},
      {"bytes=-10", 100, Kind::Part, {90, 99}, "bytes 90-99/100"},
      {"bytes=-1000", 100, Kind::Part, {0, 99}, "bytes 0-99/100"},
      {"bytes=50-5000", 100, Kind::Part, {50, 99}, "bytes 50-99/100"},
      {"Bytes=1-1 ", 100, Kind::Part, {1, 1}, "bytes 1-1/100"},
      {"bytes=100-", 100, Kind::Unsatisfiable, {}, "bytes */100"},
      {"bytes=-0", 100, Kind::Unsatisfiable, {}, "bytes */100"},
      {"bytes=0-", 0, Kind::Unsatisfiable, {}, "bytes */0"},
      {"bytes=0-1,5-6", 100, Kind::Whole, {}, nullptr},
      {"bytes=9-1", 100, Kind::Whole, {}, nullptr},
      {"items=0-1", 100, Kind::Whole, {}, nullptr},
      {"bytes=a-b", 100, Kind::Whole, {}, nullptr},
      {"bytes=99999999999999999999-", 100, Kind::Whole, {}, nullptr},
      {"", 100, Kind::Whole, {}, nullptr},
  };
  for (const auto& c : cases) {
    const RangeRequest request = parseRange(c.header, c.size);
    EXPECT_EQ(request.kind, c.kind) << c.header;
    if (c.kind == Kind::Part) {
      EXPECT_EQ(request.range, c.range) << c.header;
    }
    if (c.contentRange) {
      EXPECT_EQ(contentRange(request, c.size), c.contentRange) << c.header;
    }
  }
}

TEST(ServerConfig, FileThenCommandLine) {
  const ParsedServerOptions config = parseServerConfig(
      "# my folders\nmusic = ~/Music\nmusic=/srv/more music\n\nsongbook = /srv/songs\nport = "
      "9001\n",
      "/home/anna");
  ASSERT_TRUE(config.options) << config.error;
  EXPECT_EQ(config.options->musicFolders, (Lines{"/home/anna/Music", "/srv/more music"}));
  EXPECT_EQ(config.options->songbookFolders, (Lines{"/srv/songs"}));
  EXPECT_EQ(config.options->port, 9001);

  const ParsedServerOptions plain = parseServerOptions({"--quiet"}, *config.options);
  ASSERT_TRUE(plain.options);
  EXPECT_EQ(plain.options->musicFolders, config.options->musicFolders) << "the file's folders stay";
  EXPECT_EQ(plain.options->port, 9001);

  const ParsedServerOptions given =
      parseServerOptions({"--songbook", "/tmp/b", "--port=7", "--music=/tmp/a"}, *config.options);
  ASSERT_TRUE(given.options);
  EXPECT_EQ(given.options->musicFolders, (Lines{"/tmp/a"}))
      << "folders on the command line replace the file's";
  EXPECT_EQ(given.options->songbookFolders, (Lines{"/tmp/b"}));
  EXPECT_EQ(given.options->port, 7);

  for (const char* bad : {"music\n", "= x\n", "colour = red\n", "port = many\n", "help = 1\n"})
    EXPECT_FALSE(parseServerConfig(bad, "/home/anna").options) << bad;
}

}  // namespace
}  // namespace sonarix
