#include "ChordProReader.h"

#include "LibraryText.h"
#include "TextFunctions.h"

namespace sonarix {

namespace {

class Reader final {
 public:
  explicit Reader(std::string_view fileName) : fileTitle_(titleOfFileName(fileName)) {}

  std::vector<Song> read(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    while (!text.empty() && songs_.size() < kMaxSongsPerFile) {
      const std::string_view line = trim(takeLine(text));
      if (!line.empty() && line.front() == '#') continue;
      if (line.size() >= 2 && line.front() == '{' && line.back() == '}') {
        readDirective(line.substr(1, line.size() - 2));
      } else {
        addSheetLine(line);
      }
    }
    finishSong();
    return std::move(songs_);
  }

 private:
  void readDirective(std::string_view body) {
    std::size_t split = body.find(':');
    if (split == std::string_view::npos) split = body.find_first_of(" \t");
    const std::string name = asciiLower(trim(body.substr(0, split)));
    std::string_view value =
        split == std::string_view::npos ? std::string_view{} : trim(body.substr(split + 1));
    if (name == "new_song" || name == "ns") return finishSong();
    if (name == "meta") {
      // The form {meta: artist Name} sets the field named first.
      const std::size_t space = value.find_first_of(" \t");
      if (space == std::string_view::npos) return;
      return setField(asciiLower(value.substr(0, space)), trim(value.substr(space + 1)));
    }
    if (name == "comment" || name == "c" || name == "comment_italic" || name == "ci" ||
        name == "comment_box" || name == "cb" || name == "highlight") {
      if (!value.empty()) addSheetLine(std::string("(") + std::string(value) + ")");
      return;
    }
    if (name.starts_with("start_of_") || name.starts_with("end_of_") || name == "soc" ||
        name == "eoc" || name == "sov" || name == "eov" || name == "sob" || name == "eob" ||
        name == "sot" || name == "eot") {
      addSheetLine({});  // A part of the song ends or begins: that makes a verse break.
      return;
    }
    setField(name, value);
  }

  void setField(const std::string& name, std::string_view value) {
    if (value.empty()) return;
    std::string* field = songField(song_, name);
    if (field == nullptr) return;  // Album, capo, tempo and the rest are not shown.
    if (!field->empty()) {
      if (field == &song_.singer)
        *field = clipText(*field + ", " + std::string(value), kMaxNameBytes);
      return;
    }
    *field = clipText(value, kMaxNameBytes);
    open_ = true;
  }

  void addSheetLine(std::string_view line) {
    if (line.empty()) {
      pendingBreak_ = !song_.sheet.empty();
      return;
    }
    if (song_.sheet.size() >= kMaxSheetLines || sheetBytes_ + line.size() > kMaxLyricsBytes) return;
    if (pendingBreak_) song_.sheet.emplace_back();
    pendingBreak_ = false;
    song_.sheet.emplace_back(line);
    sheetBytes_ += line.size() + 1;
    open_ = true;
  }

  void finishSong() {
    if (open_) {
      if (song_.title.empty()) {
        song_.title = fileTitle_;
        if (++untitled_ > 1) song_.title += " (" + std::to_string(untitled_) + ")";
      }
      song_.id = static_cast<int>(songs_.size()) + 1;
      songs_.push_back(std::move(song_));
    }
    song_ = Song{};
    open_ = false;
    pendingBreak_ = false;
    sheetBytes_ = 0;
  }

  std::string fileTitle_;
  std::vector<Song> songs_;
  Song song_;
  bool open_ = false;
  bool pendingBreak_ = false;
  std::size_t sheetBytes_ = 0;
  int untitled_ = 0;
};

}  // namespace

std::vector<Song> readChordPro(std::string_view bytes, std::string_view fileName) {
  const std::string text = cleanUtf8(bytes);
  return Reader(fileName).read(text);
}

}  // namespace sonarix
