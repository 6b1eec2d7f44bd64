#include "AudioTags.h"

#include <fileref.h>
#include <tpropertymap.h>

#include <algorithm>

#include "LibraryText.h"

namespace sonarix {

namespace {

std::string Text(const TagLib::String& text, std::size_t maxBytes) {
  return ClipText(CleanUtf8(text.to8Bit(true)), maxBytes);
}

}  // namespace

std::string AudioKind(std::string_view fileName) {
  const std::size_t dot = fileName.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string extension(fileName.substr(dot + 1));
  if (extension.size() > 5) return {};
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  if (extension == "oga") extension = "ogg";
  for (const char* kind : {"mp3", "flac", "ogg", "opus", "m4a"})
    if (extension == kind) return extension;
  return {};
}

std::string AudioContentType(std::string_view kind) {
  if (kind == "mp3") return "audio/mpeg";
  if (kind == "flac") return "audio/flac";
  if (kind == "ogg") return "audio/ogg";
  if (kind == "opus") return "audio/ogg; codecs=opus";
  if (kind == "m4a") return "audio/mp4";
  if (kind == "wav") return "audio/wav";
  return "application/octet-stream";
}

std::optional<AudioTags> ReadAudioTags(const std::filesystem::path& file) {
  // Fast: the length from the stream's header, as players show it, without reading the whole file.
  const TagLib::FileRef ref(file.c_str(), true, TagLib::AudioProperties::Fast);
  if (ref.isNull() || !ref.file()->isValid()) return std::nullopt;
  // TagLib takes any bytes for MPEG; without a single audio frame it is not a song.
  const TagLib::AudioProperties* audio = ref.audioProperties();
  if (audio == nullptr || audio->sampleRate() <= 0) return std::nullopt;
  AudioTags tags;
  if (const TagLib::Tag* tag = ref.tag()) {
    tags.title = Text(tag->title(), MaxNameBytes);
    tags.artist = Text(tag->artist(), MaxNameBytes);
    tags.album = Text(tag->album(), MaxNameBytes);
  }
  const TagLib::PropertyMap properties = ref.file()->properties();
  for (const char* key : {"LYRICS", "UNSYNCEDLYRICS"}) {
    const auto found = properties.find(key);
    if (found == properties.end() || found->second.isEmpty()) continue;
    tags.lyrics = Text(found->second.front(), MaxLyricsBytes);
    if (!tags.lyrics.empty()) break;
  }
  tags.seconds = audio->lengthInMilliseconds() / 1000.0;
  return tags;
}

}  // namespace sonarix
