#pragma once

#include <string>
#include <string_view>

namespace sonarix {

/// Builds a page in Windows-1251 from UTF-8 pieces: markup as it is written, text escaped.
class HtmlPage final {
 public:
  /// Appends trusted markup (UTF-8).
  void markup(std::string_view utf8);
  /// Appends text (UTF-8), escaped for HTML; drops the control characters other than tab and
  /// line end.
  void text(std::string_view utf8);
  /// Appends text that is already Windows-1251, escaped the same way.
  void text1251(std::string_view bytes);
  /// Opens a section of the site's frame that the program deletes: "<!-- От сих -->".
  void frameStart();
  /// Closes that section: "<!-- До сих -->".
  void frameEnd();
  /// Hands over the page's bytes.
  std::string take() { return std::move(bytes_); }

 private:
  std::string bytes_;
};

}  // namespace sonarix
