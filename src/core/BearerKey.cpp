/*
 * Checks that each byte lies in 0x21 to 0x7E, whether char is signed or not.
 */
#include "BearerKey.h"

#include <algorithm>

namespace sonarix {

bool isBearerKey(std::string_view key) {
  return !key.empty() &&
         std::all_of(key.begin(), key.end(), [](char c) { return c > ' ' && c < 0x7F; });
}

}  // namespace sonarix
