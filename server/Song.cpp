#include "Song.h"

namespace sonarix {

namespace {

bool isUtf8Continuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

std::size_t codePoints(std::string_view utf8) {
  std::size_t n = 0;
  for (char c : utf8) n += isUtf8Continuation(c) ? 0 : 1;
  return n;
}

}  // namespace

std::string* songField(Song& song, std::string_view directive) {
  if (directive == "title" || directive == "t") return &song.title;
  if (directive == "artist") return &song.singer;
  if (directive == "subtitle" || directive == "st") return &song.credits;
  if (directive == "key") return &song.key;
  return nullptr;
}

ChordLine layOutChordLine(std::string_view sheetLine) {
  ChordLine out;
  std::size_t lyricColumns = 0;
  std::size_t chordColumns = 0;
  std::size_t i = 0;
  while (i < sheetLine.size()) {
    const std::size_t open = sheetLine.find('[', i);
    const std::size_t close = open == std::string_view::npos ? open : sheetLine.find(']', open + 1);
    if (close == std::string_view::npos) {
      const std::string_view rest = sheetLine.substr(i);
      out.lyrics += rest;
      lyricColumns += codePoints(rest);
      break;
    }
    const std::string_view text = sheetLine.substr(i, open - i);
    out.lyrics += text;
    lyricColumns += codePoints(text);

    const std::string_view chord = sheetLine.substr(open + 1, close - open - 1);
    // A chord starts over its syllable, or one column after the chord before it.
    std::size_t column = lyricColumns;
    if (chordColumns > 0 && column < chordColumns + 1) column = chordColumns + 1;
    out.chords.append(column - chordColumns, ' ');
    out.chords += chord;
    chordColumns = column + codePoints(chord);
    i = close + 1;
  }
  return out;
}

std::string songLyrics(const Song& song) {
  std::string lyrics;
  for (const std::string& line : song.sheet) {
    if (!lyrics.empty()) lyrics += '\n';
    lyrics += layOutChordLine(line).lyrics;
  }
  return lyrics;
}

std::vector<std::string> songChords(const Song& song) {
  std::vector<std::string> chords;
  for (const std::string& line : song.sheet) {
    std::size_t open = line.find('[');
    while (open != std::string::npos) {
      const std::size_t close = line.find(']', open + 1);
      if (close == std::string::npos) break;
      chords.push_back(line.substr(open + 1, close - open - 1));
      open = line.find('[', close + 1);
    }
  }
  return chords;
}

}  // namespace sonarix
