/*
 * Turns raw bytes from file names and lyrics files into bounded, well-formed UTF-8. The title and
 * lyrics functions both send their input through cleanUtf8() first and clipText() last, so the
 * size limits hold for the cleaned text. No state is kept between calls.
 */
#include "LibraryText.h"

#include "TextFunctions.h"
#include "Utf8.h"

namespace sonarix {

namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

}  // namespace

std::string cleanUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const Utf8Sequence sequence = decodeUtf8Sequence(bytes);
    const std::size_t length = sequence.length;
    if (!sequence.character) {
      out += kReplacementCharacter;
      bytes.remove_prefix(length);
      continue;
    }
    const char c = bytes.front();
    if (length == 1) {
      const auto byte = static_cast<unsigned char>(c);
      if (c == '\r') {
        // A CR before LF is dropped because the LF follows on the next pass; a lone CR becomes LF,
        // so "a\r\nb\rc" gives "a\nb\nc".
        if (bytes.size() < 2 || bytes[1] != '\n') out += '\n';
      } else if (byte >= 0x20 || c == '\t' || c == '\n') {
        if (byte != 0x7F) out += c;
      }
    } else {
      out.append(bytes.substr(0, length));
    }
    bytes.remove_prefix(length);
  }
  return out;
}

std::string clipText(std::string_view utf8, std::size_t maxBytes) {
  while (!utf8.empty() && isSpace(utf8.front())) utf8.remove_prefix(1);
  if (utf8.size() > maxBytes) {
    // Steps back from a continuation byte to its lead byte, which is then cut too: "abcé" is 5
    // bytes, so a limit of 4 gives "abc".
    std::size_t end = maxBytes;
    while (end > 0 && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) --end;
    utf8 = utf8.substr(0, end);
  }
  while (!utf8.empty() && isSpace(utf8.back())) utf8.remove_suffix(1);
  return std::string(utf8);
}

std::string titleOfFileName(std::string_view fileName) {
  const std::size_t dot = fileName.rfind('.');
  // A dot in first place starts no extension, so ".name" stays whole.
  if (dot != std::string_view::npos && dot > 0) fileName = fileName.substr(0, dot);
  std::string title = cleanUtf8(fileName);
  for (char& c : title)
    if (c == '_') c = ' ';
  return clipText(title, kMaxNameBytes);
}

std::string lyricsOfText(std::string_view text) {
  // Bounds the work on a huge file, yet leaves room for the tags dropped below.
  const std::string clean = cleanUtf8(text.substr(0, kMaxLyricsBytes * 2));
  std::string lyrics;
  std::string_view rest = clean;
  while (!rest.empty()) {
    std::string_view line = takeLine(rest);
    // An LRC line has any number of "[mm:ss.xx]" time tags before its words; "[ar:Name]" and
    // the like stand alone.
    bool tagOnly = false;
    // "[00:12.00][00:45.10]Hello" loses both tags; "[Chorus]" has no colon and stays as text.
    while (line.size() >= 3 && line.front() == '[') {
      const std::size_t close = line.find(']');
      if (close == std::string_view::npos) break;
      const std::string_view tag = line.substr(1, close - 1);
      const bool time = !tag.empty() && tag.front() >= '0' && tag.front() <= '9';
      if (!time) {
        tagOnly = tag.find(':') != std::string_view::npos && close + 1 == line.size();
        break;
      }
      line.remove_prefix(close + 1);
    }
    if (tagOnly) continue;
    lyrics.append(line);
    lyrics += '\n';
  }
  return clipText(lyrics, kMaxLyricsBytes);
}

}  // namespace sonarix
