#pragma once

#include <filesystem>
#include <string>

namespace sonarix::testing {

/// Makes a fresh folder under the test's temporary folder and removes it with the object.
class ScratchFolder final {
 public:
  explicit ScratchFolder(const std::string& name);
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

/// Holds the tags written into an audio file through TagLib; empty ones are left out.
struct TestTags {
  std::string title;
  std::string artist;
  std::string album;
  std::string lyrics;
};

/// Makes a real audio file of about a second (a sine tone, encoded by ffmpeg for the
/// file's extension: mp3, flac, ogg, opus, m4a) and writes the tags with TagLib.
/// Throws std::runtime_error when ffmpeg or TagLib fails.
void makeAudioFile(const std::filesystem::path& file, const TestTags& tags, double seconds = 1.0);

/// Writes the tags of an existing audio file with TagLib.
void writeTags(const std::filesystem::path& file, const TestTags& tags);

/// Writes text to a file, making folders as needed.
void writeText(const std::filesystem::path& file, const std::string& text);

}  // namespace sonarix::testing
