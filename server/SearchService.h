#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace sonarix {

class Catalogue;
class ServiceCore;

/// Sets how the service runs, apart from where it listens.
struct ServiceSettings {
  /// Gives the host[:port] written into the links of the pages; when it is empty, the links name
  /// the host of SearchServerHost with the port the service listens on.
  std::string publicHost;
  /// Receives one line per request and the service's notices; when it is empty, nothing is
  /// logged.
  std::function<void(std::string_view)> log;
  /// Limits the time a client has to send its whole request head (and body); then it is dropped.
  std::chrono::milliseconds headTimeout = std::chrono::seconds(10);
  /// Counts the threads that serve requests; 0 gives one per processor, at least two.
  int threads = 0;
};

/// Serves "/", "/search.php", "/chords/<id>" and "/audio/<id>.<type>" over HTTP with Boost.Beast,
/// every error as a Russian page and audio files with range requests. A caller binds, then runs
/// it on one thread and stops it from any other.
class SearchService final {
 public:
  SearchService(const Catalogue& catalogue, ServiceSettings settings);
  ~SearchService();
  SearchService(const SearchService&) = delete;
  SearchService& operator=(const SearchService&) = delete;

  /// Listens on host:port (port 0: a free one) and returns the port, or 0 when it cannot.
  int bind(const std::string& host, int port);
  /// Serves until stop(); returns false when listening failed for another reason.
  bool run();
  /// Makes run() return soon; any thread may call it, before or during run(), more than once.
  void stop();

  /// Returns where the pages' links point: "http://" + host[:port].
  std::string baseUrl() const;

 private:
  std::unique_ptr<ServiceCore> impl_;
};

/// Reads the port of a host: "localhost:8053" -> 8053; no port or a bad one gives 80.
int portOfHost(std::string_view host);
/// Reads the name of a host: "localhost:8053" -> "localhost".
std::string_view nameOfHost(std::string_view host);

}  // namespace sonarix
