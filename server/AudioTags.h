#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace sonarix {

/// What the index keeps of an audio file.
struct AudioTags {
  std::string title;   // empty when the file has no title tag
  std::string artist;
  std::string album;
  std::string lyrics;  // unsynchronised lyrics from the tags, if any
  double seconds = 0;
};

/// The audio kind of a file name's extension, lower case ("mp3", "flac", "ogg", "opus",
/// "m4a"), or empty for a file that is not audio the library reads.
std::string audioKindOf(std::string_view fileName);

/// The Content-Type of an audio kind ("mp3" -> "audio/mpeg", "wav" -> "audio/wav").
std::string audioContentType(std::string_view kind);

/// Reads the tags and the length of an audio file with TagLib; nothing when the file
/// cannot be opened or is not audio of its kind. Text is clean UTF-8, cut at the limits
/// of LibraryText.h. Safe to call from many threads at once.
std::optional<AudioTags> readAudioTags(const std::filesystem::path& file);

}  // namespace sonarix
