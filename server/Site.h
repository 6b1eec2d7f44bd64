#pragma once

#include <string>
#include <string_view>

#include "Catalogue.h"

namespace sonarix {

/// Holds one answer of the service.
struct Reply {
  int status = 200;
  std::string contentType;
  std::string body;
  /// Names a file of the library to send in place of the body (audio), by the path the index
  /// holds.
  std::string file;
  /// Tells whether a Range header line is honoured (audio).
  bool ranges = false;
};

/// Gives the content type of every page: HTML in Windows-1251.
inline constexpr const char* kPageContentType = "text/html; charset=windows-1251";

/// Makes the pages and files of the service, apart from HTTP: the home page, result pages, chord
/// sheets, audio files and error pages. Pages are Windows-1251; the site's header, navigation
/// and footer stand between the markers the program deletes.
class Site final {
 public:
  /// Starts the links on the pages with "http://" + publicHost.
  Site(const Catalogue& catalogue, std::string publicHost);

  /// Answers "/" with the home page: the search form and the song list.
  Reply home() const;
  /// Answers "/search.php?…" with the results; takes the raw request target as it came.
  Reply search(std::string_view target) const;
  /// Answers "/chords/<id>" with the song's chord sheet.
  Reply chords(std::string_view id) const;
  /// Answers "/audio/<id>.<type>" with the song's audio file.
  Reply audio(std::string_view id) const;
  /// A page that tells, in Russian, what went wrong with this status.
  Reply error(int status, std::string_view message = {}) const;

  /// Returns where links point: "http://" + publicHost.
  const std::string& baseUrl() const { return baseUrl_; }

 private:
  const Catalogue& catalogue_;
  std::string baseUrl_;
};

}  // namespace sonarix
