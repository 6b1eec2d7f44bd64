#pragma once

#include <string_view>

namespace sonarix {

/// Whether key can go to the search service as it is, in the header line
/// "Authorization: Bearer KEY": it is not empty and holds visible ASCII
/// characters only, so that it neither ends its line nor adds one.
bool isBearerKey(std::string_view key);

}  // namespace sonarix
