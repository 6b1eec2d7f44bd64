#include "SearchTerms.h"

#include "Windows1251.h"

namespace sonarix {

namespace {

bool IsSeparator(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte <= 0x20 || byte == 0x7F;
}

bool IsAsciiAlnum(unsigned char byte) {
  return (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') ||
         (byte >= 'A' && byte <= 'Z');
}

// A letter or digit by the search tokenizer's rules: ASCII ones, and every Cyrillic
// letter of Windows-1251 (U+0400 to U+04FF, two bytes in UTF-8 starting D0 to D3).
bool HoldsWordCharacter(std::string_view utf8) {
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto byte = static_cast<unsigned char>(utf8[i]);
    if (IsAsciiAlnum(byte)) return true;
    if (byte >= 0xD0 && byte <= 0xD3 && i + 1 < utf8.size()) return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> SearchTerms(std::string_view words1251) {
  std::vector<std::string> terms;
  std::size_t i = 0;
  while (i < words1251.size() && terms.size() < MaxSearchTerms) {
    while (i < words1251.size() && IsSeparator(words1251[i])) ++i;
    const std::size_t start = i;
    while (i < words1251.size() && !IsSeparator(words1251[i])) ++i;
    if (i == start) break;
    std::string term = decodeWindows1251(words1251.substr(start, i - start));
    if (HoldsWordCharacter(term)) terms.push_back(std::move(term));
  }
  return terms;
}

std::string MatchExpression(const std::vector<std::string>& terms) {
  std::string expression;
  for (const std::string& term : terms) {
    if (!expression.empty()) expression += " AND ";
    expression += '"';
    for (char c : term) {
      if (c == '"') expression += '"';
      expression += c;
    }
    expression += "\"*";
  }
  return expression;
}

}  // namespace sonarix
