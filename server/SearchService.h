#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace sonarix {

class Catalogue;
class ServiceCore;

/// How the service runs, apart from where it listens.
struct ServiceSettings {
  /// Host[:port] written into the links of the pages; empty: the host name of
  /// SearchServerHost with the port the service listens on.
  std::string publicHost;
  /// Receives one line per request and the service's notices; empty: nothing is logged.
  std::function<void(std::string_view)> log;
  /// A client that has not sent its whole request head (and body) within this time is dropped.
  std::chrono::milliseconds headTimeout = std::chrono::seconds(10);
  /// Threads that serve requests; 0: one per processor, at least two.
  int threads = 0;
};

/// The HTTP service: "/", "/search.php", "/chords/<id>", "/audio/<id>.<type>" on Boost.Beast,
/// every error as a Russian page; audio files with range requests. Bind, then Run on one
/// thread; Stop from any other.
class SearchService final {
 public:
  SearchService(const Catalogue& catalogue, ServiceSettings settings);
  ~SearchService();
  SearchService(const SearchService&) = delete;
  SearchService& operator=(const SearchService&) = delete;

  /// Listens on host:port (port 0: a free one) and returns the port; false-y 0 on failure.
  int bind(const std::string& host, int port);
  /// Serves until Stop. Returns false when listening failed for another reason.
  bool run();
  /// Makes Run return soon; safe from any thread, before or during Run, more than once.
  void stop();

  /// Where the pages' links point: "http://" + host[:port].
  std::string baseUrl() const;

 private:
  std::unique_ptr<ServiceCore> impl_;
};

/// "localhost:8053" -> 8053; no port or a bad one: 80.
int portOfHost(std::string_view host);
/// "localhost:8053" -> "localhost".
std::string_view nameOfHost(std::string_view host);

}  // namespace sonarix
