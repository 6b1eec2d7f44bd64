#include "AudioTags.h"

#include <fcntl.h>
#include <fileref.h>
#include <flacfile.h>
#include <id3v2tag.h>
#include <mp4tag.h>
#include <mpegfile.h>
#include <sys/stat.h>
#include <tiostream.h>
#include <tpropertymap.h>
#include <unistd.h>
#include <unsynchronizedlyricsframe.h>
#include <xiphcomment.h>

#include <algorithm>
#include <vector>

#include "LibraryText.h"
#include "TextFunctions.h"

namespace sonarix {

namespace {

// Reads a file for TagLib with pread in pieces of 64 KiB and keeps the last piece: TagLib's own
// stream seeks and reads in small blocks, one system call each, which would make up most of a
// scan's time for small files.
class ReadStream final : public TagLib::IOStream {
 public:
  explicit ReadStream(const std::filesystem::path& file) : name_(file.string()) {
    fd_ = ::open(name_.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd_ >= 0 && ::fstat(fd_, &info) == 0) length_ = info.st_size;
  }
  ~ReadStream() override {
    if (fd_ >= 0) ::close(fd_);
  }
  ReadStream(const ReadStream&) = delete;
  ReadStream& operator=(const ReadStream&) = delete;

  TagLib::FileName name() const override { return name_.c_str(); }
  bool readOnly() const override { return true; }
  bool isOpen() const override { return fd_ >= 0; }
  long tell() const override { return position_; }
  long length() override { return length_; }

  TagLib::ByteVector readBlock(unsigned long size) override {
    TagLib::ByteVector out;
    while (size > 0 && position_ < length_) {
      if (position_ < cacheStart_ || position_ >= cacheStart_ + static_cast<long>(cache_.size())) {
        cache_.resize(kPieceBytes);
        const ssize_t got = ::pread(fd_, cache_.data(), kPieceBytes, position_);
        if (got <= 0) {
          cache_.clear();
          break;
        }
        cache_.resize(static_cast<std::size_t>(got));
        cacheStart_ = position_;
      }
      const auto at = static_cast<std::size_t>(position_ - cacheStart_);
      const std::size_t take = std::min<std::size_t>(size, cache_.size() - at);
      out.append(TagLib::ByteVector(cache_.data() + at, static_cast<unsigned int>(take)));
      position_ += static_cast<long>(take);
      size -= take;
    }
    return out;
  }

  void seek(long offset, Position from) override {
    const long base = from == Beginning ? 0 : from == Current ? position_ : length_;
    position_ = std::max(0L, base + offset);
  }
  void clear() override {}

  // These write nothing: the service only reads the library.
  void writeBlock(const TagLib::ByteVector&) override {}
  void insert(const TagLib::ByteVector&, unsigned long, unsigned long) override {}
  void removeBlock(unsigned long, unsigned long) override {}
  void truncate(long) override {}

 private:
  static constexpr std::size_t kPieceBytes = 64 * 1024;
  std::string name_;
  int fd_ = -1;
  long length_ = 0;
  long position_ = 0;
  std::vector<char> cache_;
  long cacheStart_ = 0;
};

std::string tagText(const TagLib::String& text, std::size_t maxBytes) {
  return clipText(cleanUtf8(text.to8Bit(true)), maxBytes);
}

std::string xiphLyrics(const TagLib::Ogg::XiphComment* comment) {
  if (comment == nullptr) return {};
  const TagLib::Ogg::FieldListMap& fields = comment->fieldListMap();
  for (const char* key : {"LYRICS", "UNSYNCEDLYRICS"}) {
    const auto found = fields.find(key);
    if (found != fields.end() && !found->second.isEmpty())
      return tagText(found->second.front(), kMaxLyricsBytes);
  }
  return {};
}

std::string id3Lyrics(const TagLib::ID3v2::Tag* tag) {
  if (tag == nullptr) return {};
  const TagLib::ID3v2::FrameList& frames = tag->frameList("USLT");
  for (const TagLib::ID3v2::Frame* frame : frames)
    if (const auto* lyrics = dynamic_cast<const TagLib::ID3v2::UnsynchronizedLyricsFrame*>(frame))
      if (std::string text = tagText(lyrics->text(), kMaxLyricsBytes); !text.empty()) return text;
  return {};
}

// Reads the lyrics straight from the tag of each format, without the whole property map.
std::string tagLyrics(TagLib::File* file, TagLib::Tag* tag) {
  if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file)) return id3Lyrics(mpeg->ID3v2Tag());
  if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file)) {
    std::string lyrics = xiphLyrics(flac->xiphComment());
    return lyrics.empty() ? id3Lyrics(flac->ID3v2Tag()) : lyrics;
  }
  if (auto* xiph = dynamic_cast<TagLib::Ogg::XiphComment*>(tag)) return xiphLyrics(xiph);
  if (auto* mp4 = dynamic_cast<TagLib::MP4::Tag*>(tag)) {
    const TagLib::MP4::Item item = mp4->item("\251lyr");
    if (item.isValid() && !item.toStringList().isEmpty())
      return tagText(item.toStringList().front(), kMaxLyricsBytes);
    return {};
  }
  const TagLib::PropertyMap properties = file->properties();
  const auto found = properties.find("LYRICS");
  return found == properties.end() || found->second.isEmpty()
             ? std::string()
             : tagText(found->second.front(), kMaxLyricsBytes);
}

}  // namespace

std::string audioKindOf(std::string_view fileName) {
  const std::size_t dot = fileName.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string extension = asciiLower(fileName.substr(dot + 1));
  if (extension.size() > 5) return {};
  if (extension == "oga") extension = "ogg";
  for (const char* kind : {"mp3", "flac", "ogg", "opus", "m4a"})
    if (extension == kind) return extension;
  return {};
}

std::string audioContentType(std::string_view kind) {
  if (kind == "mp3") return "audio/mpeg";
  if (kind == "flac") return "audio/flac";
  if (kind == "ogg") return "audio/ogg";
  if (kind == "opus") return "audio/ogg; codecs=opus";
  if (kind == "m4a") return "audio/mp4";
  if (kind == "wav") return "audio/wav";
  return "application/octet-stream";
}

std::optional<AudioTags> readAudioTags(const std::filesystem::path& file) {
  // Fast reads the length from the stream's header, as players show it, without reading the
  // whole file.
  ReadStream stream(file);
  if (!stream.isOpen()) return std::nullopt;
  const TagLib::FileRef ref(&stream, true, TagLib::AudioProperties::Fast);
  if (ref.isNull() || !ref.file()->isValid()) return std::nullopt;
  // TagLib takes any bytes for MPEG; a file without a single audio frame is no song.
  const TagLib::AudioProperties* audio = ref.audioProperties();
  if (audio == nullptr || audio->sampleRate() <= 0) return std::nullopt;
  AudioTags tags;
  if (const TagLib::Tag* tag = ref.tag()) {
    tags.title = tagText(tag->title(), kMaxNameBytes);
    tags.artist = tagText(tag->artist(), kMaxNameBytes);
    tags.album = tagText(tag->album(), kMaxNameBytes);
  }
  tags.lyrics = tagLyrics(ref.file(), ref.tag());
  tags.seconds = audio->lengthInMilliseconds() / 1000.0;
  return tags;
}

}  // namespace sonarix
