#include "AudioTags.h"

#include <fileref.h>
#include <flacfile.h>
#include <id3v2tag.h>
#include <mp4tag.h>
#include <mpegfile.h>
#include <tpropertymap.h>
#include <unsynchronizedlyricsframe.h>
#include <xiphcomment.h>

#include <algorithm>

#include "LibraryText.h"

namespace sonarix {

namespace {

std::string Text(const TagLib::String& text, std::size_t maxBytes) {
  return ClipText(CleanUtf8(text.to8Bit(true)), maxBytes);
}

std::string XiphLyrics(const TagLib::Ogg::XiphComment* comment) {
  if (comment == nullptr) return {};
  const TagLib::Ogg::FieldListMap& fields = comment->fieldListMap();
  for (const char* key : {"LYRICS", "UNSYNCEDLYRICS"}) {
    const auto found = fields.find(key);
    if (found != fields.end() && !found->second.isEmpty()) return Text(found->second.front(), MaxLyricsBytes);
  }
  return {};
}

std::string Id3Lyrics(const TagLib::ID3v2::Tag* tag) {
  if (tag == nullptr) return {};
  const TagLib::ID3v2::FrameList& frames = tag->frameList("USLT");
  for (const TagLib::ID3v2::Frame* frame : frames)
    if (const auto* lyrics = dynamic_cast<const TagLib::ID3v2::UnsynchronizedLyricsFrame*>(frame))
      if (std::string text = Text(lyrics->text(), MaxLyricsBytes); !text.empty()) return text;
  return {};
}

// The lyrics straight from the tag of each format, without the whole property map.
std::string Lyrics(TagLib::File* file, TagLib::Tag* tag) {
  if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file)) return Id3Lyrics(mpeg->ID3v2Tag());
  if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file)) {
    std::string lyrics = XiphLyrics(flac->xiphComment());
    return lyrics.empty() ? Id3Lyrics(flac->ID3v2Tag()) : lyrics;
  }
  if (auto* xiph = dynamic_cast<TagLib::Ogg::XiphComment*>(tag)) return XiphLyrics(xiph);
  if (auto* mp4 = dynamic_cast<TagLib::MP4::Tag*>(tag)) {
    const TagLib::MP4::Item item = mp4->item("\251lyr");
    if (item.isValid() && !item.toStringList().isEmpty()) return Text(item.toStringList().front(), MaxLyricsBytes);
    return {};
  }
  const TagLib::PropertyMap properties = file->properties();
  const auto found = properties.find("LYRICS");
  return found == properties.end() || found->second.isEmpty() ? std::string() : Text(found->second.front(), MaxLyricsBytes);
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
  tags.lyrics = Lyrics(ref.file(), ref.tag());
  tags.seconds = audio->lengthInMilliseconds() / 1000.0;
  return tags;
}

}  // namespace sonarix
