#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace sonarix {

/// Names the field of a song that a search looks in (the key searchtype).
enum class SearchField { Title, Lyrics, Singer };

/// Names what a result page lists (the key searchwhat; without it, both).
enum class SearchListing { Mp3AndChords, Mp3, Chords };

/// Limits the query, in Windows-1251 bytes after decoding, that the service searches for.
inline constexpr std::size_t kMaxQueryBytes = 1000;

/// Describes a search as the service understands it.
struct SearchRequest {
  SearchField field = SearchField::Title;
  SearchListing listing = SearchListing::Mp3AndChords;
  /// Holds the query in Windows-1251, every "+" turned into a space and percent escapes decoded.
  std::string words;
  /// Holds the query as UTF-8 when it came so (from a browser's form) with characters that
  /// Windows-1251 has not (Greek, CJK, …); it is empty otherwise, when words says it all.
  std::string wordsUtf8;

  bool operator==(const SearchRequest&) const = default;
};

/// Holds the outcome of reading a request target: a search, or why there is none (Russian,
/// UTF-8).
struct ParsedSearchRequest {
  std::optional<SearchRequest> request;
  std::string error;
};

/// Reads the raw target of "GET /search.php?searchtype=…[&searchwhat=…]&words=…" as the
/// program sends it (raw Windows-1251 bytes, "+" between words) or as a browser sends a
/// form (percent escapes, of Windows-1251 or UTF-8 bytes). It ignores unknown keys and refuses
/// a missing or repeated key, an unknown value, a bad percent escape and an over-long query.
ParsedSearchRequest parseSearchRequest(std::string_view target);

}  // namespace sonarix
