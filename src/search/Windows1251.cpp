#include "search/Windows1251.h"

namespace sonarix {

// Placeholder: ASCII only, to be replaced by the full table.
std::string EncodeWindows1251(std::string_view utf8) {
  std::string out;
  for (char c : utf8) out += static_cast<unsigned char>(c) < 0x80 ? c : Unrepresentable1251;
  return out;
}

std::string DecodeWindows1251(std::string_view bytes) {
  std::string out;
  for (char c : bytes) out += static_cast<unsigned char>(c) < 0x80 ? c : '?';
  return out;
}

}  // namespace sonarix
