#pragma once

#include <string_view>
#include <vector>

#include "Song.h"

namespace sonarix {

/// These limit the songs read from one songbook file and the sheet lines of one song.
inline constexpr std::size_t kMaxSongsPerFile = 10000;
inline constexpr std::size_t kMaxSheetLines = 20000;

/// Reads a songbook file of the user's (ChordPro: {title}, {artist}, {subtitle}, {key},
/// {new_song}, lyrics with [chords]) as forgivingly as players do: it takes any bytes, ignores
/// unknown directives, names a song without a title after the file ("fileName",
/// "fileName (2)") and cuts text at the limits of LibraryText.h. It never throws on content.
std::vector<Song> readChordPro(std::string_view bytes, std::string_view fileName);

}  // namespace sonarix
