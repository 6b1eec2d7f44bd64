#pragma once

#include <string>
#include <string_view>

namespace sonarix {

/// A page in Windows-1251 built from UTF-8 pieces: markup as written, text escaped.
class HtmlPage final {
 public:
  /// Appends trusted markup (UTF-8).
  void markup(std::string_view utf8);
  /// Appends text (UTF-8), escaped for HTML; control characters other than tab and line end are dropped.
  void text(std::string_view utf8);
  /// Appends text that is already Windows-1251, escaped the same way.
  void text1251(std::string_view bytes);
  /// Opens a section of the site's frame that the program deletes: "<!-- От сих -->".
  void frameStart();
  /// Closes it: "<!-- До сих -->".
  void frameEnd();
  /// The page's bytes.
  std::string take() { return std::move(bytes_); }

 private:
  std::string bytes_;
};

}  // namespace sonarix
