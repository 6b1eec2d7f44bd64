#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sonarix {

/// One song of the catalogue; all text is UTF-8.
struct Song {
  int id = 0;
  std::string title;
  std::string singer;
  /// Who wrote it, as printed under the title ("Слова Н. А. Некрасова, 1861").
  std::string credits;
  std::string key;
  /// The chord sheet: lyric lines with the chords in square brackets ("[Am]Ой, то не [E]вечер"),
  /// an empty line between verses.
  std::vector<std::string> sheet;
};

/// The field of the song a ChordPro directive sets ("title"/"t", "artist",
/// "subtitle"/"st", "key"), or nullptr for any other directive.
std::string* songField(Song& song, std::string_view directive);

/// The sheet's lyric lines without the chords, one per line, verses apart by an empty line.
std::string songLyrics(const Song& song);

/// The chords of the sheet in order of appearance, repeats included.
std::vector<std::string> songChords(const Song& song);

/// A sheet line split into a line of chords set above their syllables and the lyric line.
struct ChordLine {
  std::string chords;
  std::string lyrics;
};

/// Sets the chords of one sheet line over the lyric, counting characters (code points),
/// as a monospaced chord sheet shows them.
ChordLine layOutChordLine(std::string_view sheetLine);

}  // namespace sonarix
