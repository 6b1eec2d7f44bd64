#include "SearchTerms.h"

#include <utility>

#include "Windows1251.h"

namespace sonarix {

namespace {

bool isSeparator(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte <= 0x20 || byte == 0x7F;
}

bool isAsciiAlnum(unsigned char byte) {
  return (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') ||
         (byte >= 'A' && byte <= 'Z');
}

// Looks for a letter or digit by the search tokenizer's rules: the ASCII ones and every Cyrillic
// letter of Windows-1251 (U+0400 to U+04FF, two bytes in UTF-8 starting D0 to D3).
bool holdsWordCharacter(std::string_view utf8) {
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto byte = static_cast<unsigned char>(utf8[i]);
    if (isAsciiAlnum(byte)) return true;
    if (byte >= 0xD0 && byte <= 0xD3 && i + 1 < utf8.size()) return true;
  }
  return false;
}

// Reads the code point of the well-formed UTF-8 sequence at utf8[i], and its length.
std::pair<char32_t, std::size_t> codePointAt(std::string_view utf8, std::size_t i) {
  const auto byte = static_cast<unsigned char>(utf8[i]);
  std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
  if (i + length > utf8.size()) length = utf8.size() - i;
  char32_t cp = length == 1 ? byte : byte & (0x3F >> (length - 1));
  for (std::size_t k = 1; k < length; ++k)
    cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
  return {cp, length};
}

bool holdsScriptCharacter(std::string_view utf8) {
  for (std::size_t i = 0; i < utf8.size();) {
    const auto [cp, length] = codePointAt(utf8, i);
    if (cp < 0x80 && isAsciiAlnum(static_cast<unsigned char>(cp))) return true;
    const bool punctuation = (cp >= 0x2000 && cp <= 0x2BFF) || (cp >= 0x3000 && cp <= 0x303F) ||
                             (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF0F) ||
                             cp == 0xFFFD;
    if (cp >= 0x370 && !punctuation) return true;
    i += length;
  }
  return false;
}

// Splits the query at separators and makes each run a term (UTF-8) with toTerm, which gives an
// empty string for a run that is no word; keeps the first kMaxSearchTerms terms.
template <typename ToTerm>
std::vector<std::string> collectTerms(std::string_view words, ToTerm toTerm) {
  std::vector<std::string> terms;
  std::size_t i = 0;
  while (i < words.size() && terms.size() < kMaxSearchTerms) {
    while (i < words.size() && isSeparator(words[i])) ++i;
    const std::size_t start = i;
    while (i < words.size() && !isSeparator(words[i])) ++i;
    if (i == start) break;
    std::string term = toTerm(words.substr(start, i - start));
    if (!term.empty()) terms.push_back(std::move(term));
  }
  return terms;
}

}  // namespace

std::vector<std::string> searchTermsOfUtf8(std::string_view utf8) {
  return collectTerms(utf8, [](std::string_view run) {
    return holdsScriptCharacter(run) ? std::string(run) : std::string();
  });
}

std::vector<std::string> searchTerms(std::string_view words1251) {
  return collectTerms(words1251, [](std::string_view run) {
    std::string term = decodeWindows1251(run);
    return holdsWordCharacter(term) ? term : std::string();
  });
}

std::string matchExpression(const std::vector<std::string>& terms) {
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
