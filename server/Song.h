#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sonarix {

/// Holds one song of the catalogue; all its text is UTF-8.
struct Song {
  int id = 0;
  std::string title;
  std::string singer;
  /// Says who wrote it, as printed under the title ("Слова Н. А. Некрасова, 1861").
  std::string credits;
  std::string key;
  /// Holds the chord sheet: lyric lines with the chords in square brackets
  /// ("[Am]Ой, то не [E]вечер") and an empty line between verses.
  std::vector<std::string> sheet;
};

/// Returns the field of the song that a ChordPro directive sets ("title"/"t", "artist",
/// "subtitle"/"st", "key"), or nullptr for any other directive.
std::string* songField(Song& song, std::string_view directive);

/// Returns the sheet's lyric lines without the chords, one per line, verses apart by an empty
/// line.
std::string songLyrics(const Song& song);

/// Lists the chords of the sheet in order of appearance, repeats included.
std::vector<std::string> songChords(const Song& song);

/// Holds a sheet line split into a line of chords set above their syllables and the lyric line.
struct ChordLine {
  std::string chords;
  std::string lyrics;
};

/// Sets the chords of one sheet line over the lyric, counting characters (code points),
/// as a monospaced chord sheet shows them.
ChordLine layOutChordLine(std::string_view sheetLine);

}  // namespace sonarix
