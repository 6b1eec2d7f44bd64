#include "SongBook.h"

#include "TextFunctions.h"

namespace sonarix {

namespace {

class SongBookReader final {
 public:
  std::vector<Song> read(std::string_view text) {
    std::size_t lineNumber = 0;
    while (!text.empty()) {
      const std::string_view line = trim(takeLine(text));
      ++lineNumber;
      line_ = lineNumber;
      if (!line.empty() && line.front() == '#') continue;
      if (!line.empty() && line.front() == '{') {
        readDirective(line);
      } else {
        addSheetLine(line);
      }
    }
    finishSong();
    return std::move(songs_);
  }

 private:
  [[noreturn]] void fail(const std::string& what) const {
    throw SongBookError("songs file, line " + std::to_string(line_) + ": " + what);
  }

  void readDirective(std::string_view line) {
    if (line.back() != '}') fail("a directive must end with '}'");
    const std::string_view body = line.substr(1, line.size() - 2);
    const std::size_t colon = body.find(':');
    const std::string_view name = trim(body.substr(0, colon));
    const std::string_view value =
        colon == std::string_view::npos ? std::string_view{} : trim(body.substr(colon + 1));
    if (name == "new_song" || name == "ns") {
      finishSong();
      return;
    }
    if (value.empty()) fail("the directive {" + std::string(name) + "} needs a value");
    std::string* field = songField(song_, name);
    if (field == nullptr) fail("unknown directive {" + std::string(name) + "}");
    if (!field->empty()) fail("{" + std::string(name) + "} given twice");
    *field = value;
    open_ = true;
  }

  void addSheetLine(std::string_view line) {
    if (line.empty()) {
      pendingBreak_ = !song_.sheet.empty();
      return;
    }
    if (pendingBreak_) song_.sheet.emplace_back();
    pendingBreak_ = false;
    song_.sheet.emplace_back(line);
    open_ = true;
  }

  void finishSong() {
    if (open_) {
      if (song_.title.empty()) fail("the song before this line has no {title}");
      if (song_.singer.empty()) fail("the song \"" + song_.title + "\" has no {artist}");
      if (song_.sheet.empty()) fail("the song \"" + song_.title + "\" has no sheet");
      song_.id = static_cast<int>(songs_.size()) + 1;
      songs_.push_back(std::move(song_));
    }
    song_ = Song{};
    open_ = false;
    pendingBreak_ = false;
  }

  std::vector<Song> songs_;
  Song song_;
  bool open_ = false;
  bool pendingBreak_ = false;
  std::size_t line_ = 0;
};

}  // namespace

std::vector<Song> parseSongBook(std::string_view text) {
  return SongBookReader{}.read(text);
}

}  // namespace sonarix
