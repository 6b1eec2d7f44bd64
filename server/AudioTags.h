#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace sonarix {

/// Holds what the index keeps of an audio file.
struct AudioTags {
  std::string title;  // It is empty when the file has no title tag.
  std::string artist;
  std::string album;
  std::string lyrics;  // Holds the unsynchronised lyrics of the tags, if there are any.
  double seconds = 0;
};

/// Returns the audio kind of a file name's extension in lower case ("mp3", "flac", "ogg", "opus",
/// "m4a"), or nothing for a file that is not audio the library reads.
std::string audioKindOf(std::string_view fileName);

/// Returns the Content-Type of an audio kind ("mp3" -> "audio/mpeg", "wav" -> "audio/wav").
std::string audioContentType(std::string_view kind);

/// Reads the tags and the length of an audio file with TagLib; gives nothing when the file
/// cannot be opened or is not audio of its kind. The text it returns is clean UTF-8, cut at the
/// limits of LibraryText.h. Many threads may call it at once.
std::optional<AudioTags> readAudioTags(const std::filesystem::path& file);

}  // namespace sonarix
