#pragma once

#include <string_view>
#include <vector>

#include "Song.h"

namespace sonarix {

/// Most songs read from one songbook file, and most sheet lines of one song.
inline constexpr std::size_t kMaxSongsPerFile = 10000;
inline constexpr std::size_t kMaxSheetLines = 20000;

/// Reads a songbook file of the user's (ChordPro: {title}, {artist}, {subtitle}, {key},
/// {new_song}, lyrics with [chords]), as forgiving as players are: any bytes, unknown
/// directives ignored, a song without a title named after the file ("fileName",
/// "fileName (2)"), text cut at the limits of LibraryText.h. Never throws on content.
std::vector<Song> readChordPro(std::string_view bytes, std::string_view fileName);

}  // namespace sonarix
