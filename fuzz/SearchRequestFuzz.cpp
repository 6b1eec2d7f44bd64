// Checks the service's reading of a request target. Any bytes as a target give a search or an
// error, never both, and a search written back in a plain form reads the same. With the first
// byte choosing the kind of search and the rest as a typed query, the URL the program composes
// reads as that search.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "SearchQuery.h"
#include "SearchRequest.h"
#include "SearchServer.h"
#include "Utf8.h"

namespace {

using sonarix::SearchField;
using sonarix::SearchListing;

std::string_view fieldKey(SearchField field) {
  switch (field) {
    case SearchField::Title:
      return "songname";
    case SearchField::Lyrics:
      return "words";
    case SearchField::Singer:
      return "singername";
  }
  return {};
}

// Writes the request as a target: the query's bytes raw, but for the few the reading gives a
// meaning to; a query with characters that Windows-1251 has not goes as a browser sends it,
// every byte of its UTF-8 percent-encoded.
std::string targetOf(const sonarix::SearchRequest& request) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string target = "/search.php?searchtype=";
  target += fieldKey(request.field);
  if (request.listing == SearchListing::Mp3) target += "&searchwhat=mp3";
  if (request.listing == SearchListing::Chords) target += "&searchwhat=chords";
  target += "&words=";
  if (!request.wordsUtf8.empty()) {
    for (const char c : request.wordsUtf8) {
      const auto byte = static_cast<unsigned char>(c);
      target += '%';
      target += kHex[byte >> 4];
      target += kHex[byte & 0xF];
    }
    return target;
  }
  for (const char c : request.words) {
    switch (c) {
      case ' ':
        target += '+';
        break;
      case '+':
        target += "%2B";
        break;
      case '%':
        target += "%25";
        break;
      case '&':
        target += "%26";
        break;
      default:
        target += c;
    }
  }
  return target;
}

void checkTarget(std::string_view target) {
  const sonarix::ParsedSearchRequest parsed = sonarix::parseSearchRequest(target);
  SONARIX_FUZZ_CHECK(parsed.request.has_value() == parsed.error.empty());
  SONARIX_FUZZ_CHECK(sonarix::isValidUtf8(parsed.error));
  if (!parsed.request) return;
  SONARIX_FUZZ_CHECK(parsed.request->words.size() <= sonarix::kMaxQueryBytes);
  const sonarix::ParsedSearchRequest again = sonarix::parseSearchRequest(targetOf(*parsed.request));
  SONARIX_FUZZ_CHECK(again.request == parsed.request);
}

void checkProgramRequest(std::uint8_t choice, std::string_view query) {
  const auto mode = static_cast<sonarix::SearchMode>(choice % 3);
  const auto category = static_cast<sonarix::SearchCategory>(choice / 3 % 3);
  const std::string url = sonarix::composeSearchUrl(mode, category, query);
  const std::string origin = "http://" + std::string(sonarix::kSearchServerHost);
  SONARIX_FUZZ_CHECK(url.starts_with(origin));
  const sonarix::ParsedSearchRequest parsed =
      sonarix::parseSearchRequest(std::string_view(url).substr(origin.size()));

  if (query.size() > sonarix::kMaxQueryBytes) {
    SONARIX_FUZZ_CHECK(!parsed.request);
    return;
  }
  SONARIX_FUZZ_CHECK(parsed.request.has_value());
  const SearchField fields[] = {SearchField::Title, SearchField::Lyrics, SearchField::Singer};
  SONARIX_FUZZ_CHECK(parsed.request->field == fields[choice % 3]);
  SearchListing listing = SearchListing::Mp3AndChords;
  if (category == sonarix::SearchCategory::WhereAccords) listing = SearchListing::Chords;
  if (category == sonarix::SearchCategory::WhereMP3 && mode != sonarix::SearchMode::ForWords)
    listing = SearchListing::Mp3;
  SONARIX_FUZZ_CHECK(parsed.request->listing == listing);
  std::string words = sonarix::filterQuery(query);
  for (char& c : words) {
    if (c == '+') c = ' ';
  }
  SONARIX_FUZZ_CHECK(parsed.request->words == words);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  checkTarget(input);
  if (size > 0) checkProgramRequest(data[0], input.substr(1));
  return 0;
}
