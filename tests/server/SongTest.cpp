#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "Song.h"
#include "SongTone.h"

namespace sonarix {
namespace {

TEST(ChordLine, SetsChordsOverTheirSyllablesCountingCharacters) {
  const struct {
    const char* name;
    const char* line;
    const char* chords;
    const char* lyrics;
  } cases[] = {
      {"no chords", "Калинка моя", "", "Калинка моя"},
      {"Cyrillic counts one column a letter", "[Am]Калинка, калинка [E]моя!", "Am               E",
       "Калинка, калинка моя!"},
      {"chord inside a word", "ямщи[Am]ка", "    Am", "ямщика"},
      {"chord at the end", "моя[E]", "   E", "моя"},
      {"chords side by side are kept apart", "[Am][E]да", "Am E", "да"},
      {"a chord longer than its syllable pushes the next", "[Am7]a[E]b", "Am7 E", "ab"},
      {"an unclosed bracket is text", "a[Am", "", "a[Am"},
  };
  for (const auto& c : cases) {
    const ChordLine laid = layOutChordLine(c.line);
    EXPECT_EQ(laid.chords, c.chords) << c.name;
    EXPECT_EQ(laid.lyrics, c.lyrics) << c.name;
  }
}

TEST(Song, LyricsAndChordsOfTheSheet) {
  Song song;
  song.sheet = {"[Am]Ой, то не [Dm]вечер", "", "[E]ох"};
  EXPECT_EQ(songLyrics(song), "Ой, то не вечер\n\nох");
  EXPECT_EQ(songChords(song), (std::vector<std::string>{"Am", "Dm", "E"}));
}

std::uint32_t littleEndian(const std::string& bytes, std::size_t at, int size) {
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i)
    value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

TEST(SongTone, IsAValidWavFileOfTheAnnouncedSize) {
  Song song;
  song.sheet = {"[Am]a [Dm]b [E]c [Am]d [C]e [G7]f"};
  const std::string wav = songTone(song);
  const ToneSize size = songToneSize(song);
  ASSERT_EQ(wav.size(), size.bytes);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(littleEndian(wav, 4, 4), wav.size() - 8);
  EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
  // The format is PCM, mono, at the sample rate, 8 bits a sample.
  EXPECT_EQ(littleEndian(wav, 20, 2), 1u);
  EXPECT_EQ(littleEndian(wav, 22, 2), 1u);
  EXPECT_EQ(littleEndian(wav, 24, 4), static_cast<std::uint32_t>(kToneSampleRate));
  EXPECT_EQ(littleEndian(wav, 34, 2), 8u);
  EXPECT_EQ(wav.substr(36, 4), "data");
  EXPECT_EQ(littleEndian(wav, 40, 4), wav.size() - 44);
  EXPECT_DOUBLE_EQ(size.seconds, static_cast<double>(wav.size() - 44) / kToneSampleRate);
  EXPECT_GE(size.seconds, 2.0);
  EXPECT_LE(size.seconds, 6.0);
  EXPECT_EQ(songTone(song), wav) << "the same song gives the same bytes";
}

TEST(SongTone, FollowsTheChords) {
  Song minor, major, none;
  minor.sheet = {"[Am]x"};
  major.sheet = {"[A]x"};
  none.sheet = {"x"};
  none.key = "Am";
  EXPECT_NE(songTone(minor), songTone(major));
  EXPECT_EQ(songTone(none), songTone(minor)) << "without chords the key is played";
}

}  // namespace
}  // namespace sonarix
