// Checks the reader of the user's songbooks (ChordPro). Any bytes give songs, never a fault;
// every song has a title, all text is well-formed UTF-8 within the limits with one line per
// field, and the songs lay out as chord sheets.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ChordProReader.h"
#include "FuzzCheck.h"
#include "LibraryText.h"
#include "Utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::vector<sonarix::Song> songs = sonarix::readChordPro(input, "fuzz\xFF.cho");
  SONARIX_FUZZ_CHECK(songs.size() <= sonarix::kMaxSongsPerFile);
  for (const sonarix::Song& song : songs) {
    SONARIX_FUZZ_CHECK(!song.title.empty());
    for (const std::string* field : {&song.title, &song.singer, &song.credits, &song.key}) {
      SONARIX_FUZZ_CHECK(field->size() <= sonarix::kMaxNameBytes + 16);
      SONARIX_FUZZ_CHECK(field->find('\n') == std::string::npos);
      SONARIX_FUZZ_CHECK(sonarix::isValidUtf8(*field));
    }
    SONARIX_FUZZ_CHECK(song.sheet.size() <= sonarix::kMaxSheetLines);
    std::size_t bytes = 0;
    for (const std::string& line : song.sheet) {
      bytes += line.size() + 1;
      SONARIX_FUZZ_CHECK(line.find('\n') == std::string::npos);
      SONARIX_FUZZ_CHECK(sonarix::isValidUtf8(line));
      const sonarix::ChordLine laid = sonarix::layOutChordLine(line);
      SONARIX_FUZZ_CHECK(laid.lyrics.size() <= line.size());
    }
    SONARIX_FUZZ_CHECK(bytes <= sonarix::kMaxLyricsBytes + 1);
    SONARIX_FUZZ_CHECK(sonarix::isValidUtf8(sonarix::songLyrics(song)));
  }
  return 0;
}
