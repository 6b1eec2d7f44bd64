#pragma once

#include <atomic>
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
  /// Gives the WWW-Authenticate header line's value of an answer that asks for the access key.
  std::string authenticate;
};

/// Gives the content type of every page: HTML in Windows-1251.
inline constexpr const char* kPageContentType = "text/html; charset=windows-1251";

/// Makes the pages and files of the service, apart from HTTP: the home page, result pages, chord
/// sheets, audio files and error pages. Pages are Windows-1251; the site's header, navigation
/// and footer stand between the markers the program deletes. The links of a page start with
/// "http://" + the host given for the request, or + publicHost when none is given.
class Site final {
 public:
  /// Starts the links on the pages with "http://" + publicHost. The stand-in, when there is one,
  /// is served in place of the catalogue while setStandingIn(true) says so.
  Site(const Catalogue& catalogue, std::string publicHost, const Catalogue* standIn = nullptr);

  /// Answers "/" with the home page: the search form and the song list.
  Reply home(std::string_view host = {}) const;
  /// Answers "/search.php?…" with the results; takes the raw request target as it came.
  Reply search(std::string_view target, std::string_view host = {}) const;
  /// Answers "/chords/<id>" with the song's chord sheet.
  Reply chords(std::string_view id, std::string_view host = {}) const;
  /// Answers "/audio/<id>.<type>" with the song's audio file.
  Reply audio(std::string_view id) const;
  /// A page that tells, in Russian, what went wrong with this status.
  Reply error(int status, std::string_view message = {}, std::string_view host = {}) const;
  /// A short page without the site's frame that refuses a request of a shared listener: 401
  /// (the access key is missing or wrong; it asks for it) or 403 (a peer outside the ranges).
  Reply refusal(int status) const;

  /// Serves the stand-in (the demo catalogue) in place of the catalogue, or the catalogue again;
  /// any thread may call it while others answer.
  void setStandingIn(bool standing) { standingIn_ = standing && standIn_ != nullptr; }
  bool standingIn() const { return standingIn_; }

  /// Returns where links point by default: "http://" + publicHost.
  const std::string& baseUrl() const { return baseUrl_; }

 private:
  std::string baseOf(std::string_view host) const;

  const Catalogue& catalogue_;
  const Catalogue* standIn_;
  std::atomic<bool> standingIn_{false};
  std::string baseUrl_;
};

}  // namespace sonarix
