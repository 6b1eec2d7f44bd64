#include "HtmlPage.h"

#include "MarkedSections.h"
#include "Windows1251.h"

namespace sonarix {

void HtmlPage::Markup(std::string_view utf8) { bytes_ += encodeWindows1251(utf8); }

void HtmlPage::Text(std::string_view utf8) { Text1251(encodeWindows1251(utf8)); }

void HtmlPage::Text1251(std::string_view bytes) {
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '&': bytes_ += "&amp;"; break;
      case '<': bytes_ += "&lt;"; break;
      case '>': bytes_ += "&gt;"; break;
      case '"': bytes_ += "&quot;"; break;
      case '\'': bytes_ += "&#39;"; break;
      default:
        if ((byte >= 0x20 && byte != 0x7F && byte != 0x98) || c == '\n' || c == '\t') bytes_ += c;
    }
  }
}

void HtmlPage::FrameStart() { bytes_ += SectionStartMarker; }

void HtmlPage::FrameEnd() { bytes_ += SectionEndMarker; }

}  // namespace sonarix
