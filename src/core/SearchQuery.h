#pragma once

#include <string>
#include <string_view>

#include "SearchServer.h"

namespace sonarix {

/// Tells what the query names.
enum class SearchMode { ForName, ForWords, ForSinger };

/// Tells what is looked for; WhereText can never be chosen in the window.
enum class SearchCategory { WhereMP3, WhereText, WhereAccords };

/// Holds the Windows-1251 bytes a query keeps unchanged; any other byte becomes "+".
extern const std::string_view kQueryAlphabet;

/// Returns the query (Windows-1251 bytes) with every byte outside kQueryAlphabet replaced
/// by "+".
std::string filterQuery(std::string_view query);

/// Returns the request URL (Windows-1251 bytes, nothing percent-encoded) for a search
/// of the service at authority ("host:port", ServiceAddress::authority()).
std::string composeSearchUrl(SearchMode mode, SearchCategory category, std::string_view query,
                             std::string_view authority = kSearchServerHost);

}  // namespace sonarix
