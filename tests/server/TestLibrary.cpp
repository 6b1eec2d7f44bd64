#include "TestLibrary.h"

#include <fileref.h>
#include <tpropertymap.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace sonarix::testing {

ScratchFolder::ScratchFolder(const std::string& name) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / ("sonarix-" + name + "-XXXXXX")).string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void makeAudioFile(const std::filesystem::path& file, const TestTags& tags, double seconds) {
  std::filesystem::create_directories(file.parent_path());
  const std::string extension = file.extension().string();
  std::string codec;
  if (extension == ".mp3") codec = "-c:a libmp3lame -b:a 32k";
  if (extension == ".flac") codec = "-c:a flac";
  if (extension == ".ogg") codec = "-c:a libvorbis";
  if (extension == ".opus") codec = "-c:a libopus -b:a 16k";
  if (extension == ".m4a") codec = "-c:a aac -b:a 32k";
  if (codec.empty()) throw std::runtime_error("no encoder for " + file.string());
  const std::string command =
      "ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=frequency=440:duration=" +
      std::to_string(seconds) + " -ac 1 -map_metadata -1 " + codec + " '" + file.string() + "'";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("ffmpeg failed: " + command);
  writeTags(file, tags);
}

void writeTags(const std::filesystem::path& file, const TestTags& tags) {
  TagLib::FileRef ref(file.c_str());
  if (ref.isNull() || !ref.tag()) throw std::runtime_error("TagLib cannot open " + file.string());
  const auto text = [](const std::string& utf8) {
    return TagLib::String(utf8, TagLib::String::UTF8);
  };
  TagLib::Tag* tag = ref.tag();
  tag->setTitle(text(tags.title));
  tag->setArtist(text(tags.artist));
  tag->setAlbum(text(tags.album));
  if (!tags.lyrics.empty()) {
    TagLib::PropertyMap properties = ref.file()->properties();
    properties.replace("LYRICS", TagLib::StringList(text(tags.lyrics)));
    ref.file()->setProperties(properties);
  }
  if (!ref.save()) throw std::runtime_error("TagLib cannot save " + file.string());
}

void writeText(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace sonarix::testing
