#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace sonarix {

/// The field of a song that a search looks in (the key searchtype).
enum class SearchField { Title, Lyrics, Singer };

/// What a result page lists (the key searchwhat; without it, both).
enum class SearchListing { Mp3AndChords, Mp3, Chords };

/// Longest query, in Windows-1251 bytes after decoding, that the service searches for.
inline constexpr std::size_t kMaxQueryBytes = 1000;

/// A search as the service understands it.
struct SearchRequest {
  SearchField field = SearchField::Title;
  SearchListing listing = SearchListing::Mp3AndChords;
  /// The query in Windows-1251, every "+" turned into a space, percent escapes decoded.
  std::string words;
  /// The query as UTF-8 when it came so (from a browser's form) and holds characters that
  /// Windows-1251 has not (Greek, CJK, …); empty otherwise, when words says it all.
  std::string wordsUtf8;

  bool operator==(const SearchRequest&) const = default;
};

/// The outcome of reading a request target: a search, or why there is none (Russian, UTF-8).
struct ParsedSearchRequest {
  std::optional<SearchRequest> request;
  std::string error;
};

/// Reads the raw target of "GET /search.php?searchtype=…[&searchwhat=…]&words=…" as the
/// program sends it (raw Windows-1251 bytes, "+" between words) or as a browser sends a
/// form (percent escapes, of Windows-1251 or UTF-8 bytes). Unknown keys are ignored; a
/// missing or repeated key, an unknown value, a bad percent escape or an over-long query
/// is an error.
ParsedSearchRequest parseSearchRequest(std::string_view target);

}  // namespace sonarix
