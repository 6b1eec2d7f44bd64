#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Song.h"

namespace sonarix {

/// Reports a songs file that cannot be read, with the line at fault.
class SongBookError final : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Reads a songs file: ChordPro text, songs apart by {new_song}, each with {title: …},
/// {artist: …} (the singer), optional {subtitle: …} (credits) and {key: …}, then its sheet.
/// Lines starting with "#" are comments. Songs are numbered from 1 in file order. Throws
/// SongBookError on an unknown directive and on a song without title, singer or sheet.
std::vector<Song> parseSongBook(std::string_view text);

/// Returns the demo catalogue built into the service (server/catalogue/songs.cho).
std::string_view demoSongBook();

}  // namespace sonarix
