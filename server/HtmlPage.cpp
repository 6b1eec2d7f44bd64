#include "HtmlPage.h"

#include <algorithm>

#include "MarkedSections.h"
#include "Utf8.h"
#include "Windows1251.h"

namespace sonarix {

void HtmlPage::markup(std::string_view utf8) {
  bytes_ += encodeWindows1251(utf8);
}

void HtmlPage::text(std::string_view utf8) {
  const std::string bytes = encodeWindows1251(utf8);
  if (std::count(bytes.begin(), bytes.end(), kUnrepresentable1251) ==
      std::count(utf8.begin(), utf8.end(), kUnrepresentable1251)) {
    text1251(bytes);
    return;
  }
  // Characters that Windows-1251 has not (Greek, CJK, …) go as numeric character references.
  while (!utf8.empty()) {
    const Utf8Sequence sequence = decodeUtf8Sequence(utf8);
    const std::string_view character = utf8.substr(0, sequence.length);
    const std::string one = encodeWindows1251(character);
    if (one.size() == 1 &&
        (one[0] != kUnrepresentable1251 || character == "?" || !sequence.character)) {
      text1251(one);
    } else if (sequence.character) {
      bytes_ += "&#" + std::to_string(static_cast<unsigned long>(*sequence.character)) + ";";
    }
    utf8.remove_prefix(sequence.length);
  }
}

void HtmlPage::text1251(std::string_view bytes) {
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '&':
        bytes_ += "&amp;";
        break;
      case '<':
        bytes_ += "&lt;";
        break;
      case '>':
        bytes_ += "&gt;";
        break;
      case '"':
        bytes_ += "&quot;";
        break;
      case '\'':
        bytes_ += "&#39;";
        break;
      default:
        if ((byte >= 0x20 && byte != 0x7F && byte != 0x98) || c == '\n' || c == '\t') bytes_ += c;
    }
  }
}

void HtmlPage::frameStart() {
  bytes_ += kSectionStartMarker;
}

void HtmlPage::frameEnd() {
  bytes_ += kSectionEndMarker;
}

}  // namespace sonarix
