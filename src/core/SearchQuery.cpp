#include "SearchQuery.h"

#include <array>

namespace sonarix {

// The alphabet holds the digits (0 a second time at their end, which does no harm), Latin
// and Russian letters in both cases, the Ukrainian є і ї Є І Ї and the apostrophe, in
// Windows-1251.
const std::string_view kQueryAlphabet =
    "01234567890abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
    "\xE0\xE1\xE2\xE3\xE4\xE5\xB8\xE6\xE7\xE8\xE9\xEA\xEB\xEC\xED\xEE\xEF"
    "\xF0\xF1\xF2\xF3\xF4\xF5\xF6\xF7\xF8\xF9\xFA\xFB\xFC\xFD\xFE\xFF"
    "\xC0\xC1\xC2\xC3\xC4\xC5\xA8\xC6\xC7\xC8\xC9\xCA\xCB\xCC\xCD\xCE\xCF"
    "\xD0\xD1\xD2\xD3\xD4\xD5\xD6\xD7\xD8\xD9\xDA\xDB\xDC\xDD\xDE\xDF"
    "\xBA\xB3\xBF\xAA\xB2\xAF'";

namespace {

constexpr std::array<bool, 256> membershipTable(std::string_view alphabet) {
  std::array<bool, 256> table{};
  for (char c : alphabet) table[static_cast<unsigned char>(c)] = true;
  return table;
}

bool inAlphabet(char c) {
  static const std::array<bool, 256> table = membershipTable(kQueryAlphabet);
  return table[static_cast<unsigned char>(c)];
}

std::string_view modeKey(SearchMode mode) {
  switch (mode) {
    case SearchMode::ForName:
      return "/search.php?searchtype=songname";
    case SearchMode::ForWords:
      return "/search.php?searchtype=words";
    case SearchMode::ForSinger:
      return "/search.php?searchtype=singername";
  }
  return {};
}

std::string_view categoryKey(SearchMode mode, SearchCategory category) {
  switch (category) {
    case SearchCategory::WhereMP3:
      // A phrase search never lists MP3 files.
      return mode == SearchMode::ForWords ? std::string_view{} : "&searchwhat=mp3";
    case SearchCategory::WhereText:
      return {};
    case SearchCategory::WhereAccords:
      return "&searchwhat=chords";
  }
  return {};
}

}  // namespace

std::string filterQuery(std::string_view query) {
  std::string filtered(query);
  for (char& c : filtered)
    if (!inAlphabet(c)) c = '+';
  return filtered;
}

std::string composeSearchUrl(SearchMode mode, SearchCategory category, std::string_view query,
                             std::string_view authority) {
  std::string url = "http://";
  url += authority;
  url += modeKey(mode);
  url += categoryKey(mode, category);
  url += "&words=";
  url += filterQuery(query);
  return url;
}

}  // namespace sonarix
