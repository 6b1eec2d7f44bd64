#pragma once

#include <string>
#include <string_view>

#include "SearchServer.h"

namespace sonarix {

/// What the query names.
enum class SearchMode { ForName, ForWords, ForSinger };

/// What is looked for; WhereText can never be chosen in the window.
enum class SearchCategory { WhereMP3, WhereText, WhereAccords };

/// The Windows-1251 bytes a query keeps unchanged; any other byte becomes "+".
extern const std::string_view kQueryAlphabet;

/// The query (Windows-1251 bytes) with every byte outside kQueryAlphabet replaced by "+".
std::string filterQuery(std::string_view query);

/// The request URL (Windows-1251 bytes, nothing percent-encoded) for a search
/// of the service at authority ("host:port", ServiceAddress::authority()).
std::string composeSearchUrl(SearchMode mode, SearchCategory category, std::string_view query,
                             std::string_view authority = kSearchServerHost);

}  // namespace sonarix
