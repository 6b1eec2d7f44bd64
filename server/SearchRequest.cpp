#include "SearchRequest.h"

#include "Utf8.h"
#include "Windows1251.h"

namespace sonarix {

namespace {

constexpr std::string_view kSearchPath = "/search.php";

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

struct DecodedComponent {
  std::string bytes;
  bool ok = true;
  bool escapedHighBytes = false;  // True when a byte above 0x7F came from a percent escape.
  bool rawHighBytes = false;      // True when a byte above 0x7F came as it is.
};

// Decodes percent escapes into bytes and "+" into a space; keeps every other byte as it came.
DecodedComponent decodeComponent(std::string_view text) {
  DecodedComponent out;
  out.bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out.bytes += ' ';
      continue;
    }
    if (c != '%') {
      out.rawHighBytes |= static_cast<unsigned char>(c) >= 0x80;
      out.bytes += c;
      continue;
    }
    const int high = i + 1 < text.size() ? hexValue(text[i + 1]) : -1;
    const int low = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
    if (high < 0 || low < 0) {
      out.ok = false;
      return out;
    }
    const auto byte = static_cast<unsigned char>(high * 16 + low);
    out.escapedHighBytes |= byte >= 0x80;
    out.bytes += static_cast<char>(byte);
    i += 2;
  }
  return out;
}

ParsedSearchRequest failure(std::string message) {
  return {std::nullopt, std::move(message)};
}

struct KeyValue {
  std::optional<DecodedComponent> value;
  bool repeated = false;

  void set(DecodedComponent v) {
    if (value) repeated = true;
    value = std::move(v);
  }
};

}  // namespace

ParsedSearchRequest parseSearchRequest(std::string_view target) {
  const std::size_t question = target.find('?');
  if (target.substr(0, question) != kSearchPath) return failure("Неизвестная страница поиска.");
  std::string_view query =
      question == std::string_view::npos ? std::string_view{} : target.substr(question + 1);

  KeyValue searchType, searchWhat, words;
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (pair.empty()) continue;

    const std::size_t eq = pair.find('=');
    const DecodedComponent key = decodeComponent(pair.substr(0, eq));
    DecodedComponent value =
        decodeComponent(eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1));
    if (!key.ok || !value.ok) return failure("Неверная запись запроса (знак %).");
    if (key.bytes == "searchtype") {
      searchType.set(std::move(value));
    } else if (key.bytes == "searchwhat") {
      searchWhat.set(std::move(value));
    } else if (key.bytes == "words") {
      words.set(std::move(value));
    }
  }

  if (searchType.repeated || searchWhat.repeated || words.repeated)
    return failure("Параметр запроса задан дважды.");
  if (!searchType.value) return failure("Не указано, где искать (searchtype).");
  if (!words.value) return failure("Не указан запрос (words).");

  SearchRequest request;
  const std::string& type = searchType.value->bytes;
  if (type == "songname") {
    request.field = SearchField::Title;
  } else if (type == "words") {
    request.field = SearchField::Lyrics;
  } else if (type == "singername") {
    request.field = SearchField::Singer;
  } else {
    return failure("Неизвестный вид поиска (searchtype).");
  }

  const std::string what = searchWhat.value ? searchWhat.value->bytes : std::string{};
  if (what.empty()) {
    request.listing = SearchListing::Mp3AndChords;
  } else if (what == "mp3") {
    request.listing = SearchListing::Mp3;
  } else if (what == "chords") {
    request.listing = SearchListing::Chords;
  } else {
    return failure("Неизвестный раздел поиска (searchwhat).");
  }

  // The program sends raw Windows-1251; a browser's address bar percent-encodes UTF-8.
  DecodedComponent& text = *words.value;
  if (text.escapedHighBytes && !text.rawHighBytes && isValidUtf8(text.bytes)) {
    std::string utf8 = std::move(text.bytes);
    text.bytes = encodeWindows1251(utf8);
    if (decodeWindows1251(text.bytes) != utf8 && utf8.size() <= kMaxQueryBytes * 4)
      request.wordsUtf8 = std::move(utf8);
  }
  if (text.bytes.size() > kMaxQueryBytes) return failure("Слишком длинный запрос.");
  request.words = std::move(text.bytes);
  return {std::move(request), {}};
}

}  // namespace sonarix
