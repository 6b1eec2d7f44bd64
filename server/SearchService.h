#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace httplib {
class Server;
}

namespace sonarix {

class Catalogue;
class Site;

/// How the service runs, apart from where it listens.
struct ServiceSettings {
  /// Host[:port] written into the links of the pages; empty: the host name of
  /// SearchServerHost with the port the service listens on.
  std::string publicHost;
  /// Receives one line per request and the service's notices; empty: nothing is logged.
  std::function<void(std::string_view)> log;
};

/// The HTTP service: "/", "/search.php", "/chords/<id>", "/audio/<id>.wav" on cpp-httplib,
/// every error as a Russian page. Bind, then Run on one thread; Stop from any other.
class SearchService final {
 public:
  SearchService(const Catalogue& catalogue, ServiceSettings settings);
  ~SearchService();
  SearchService(const SearchService&) = delete;
  SearchService& operator=(const SearchService&) = delete;

  /// Listens on host:port (port 0: a free one) and returns the port; false-y 0 on failure.
  int Bind(const std::string& host, int port);
  /// Serves until Stop. Returns false when listening failed for another reason.
  bool Run();
  /// Makes Run return soon; safe from any thread, before or during Run, more than once.
  void Stop();

  /// Where the pages' links point: "http://" + host[:port].
  std::string BaseUrl() const;

 private:
  void Log(std::string_view line) const;

  const Catalogue& catalogue_;
  ServiceSettings settings_;
  std::unique_ptr<httplib::Server> server_;
  std::unique_ptr<Site> site_;
  int port_ = 0;
  int listenSocket_ = -1;

  std::mutex stateMutex_;
  enum class State { Idle, Running, Finished } state_ = State::Idle;
  bool stopRequested_ = false;
};

/// "localhost:8053" -> 8053; no port or a bad one: 80.
int PortOfHost(std::string_view host);
/// "localhost:8053" -> "localhost".
std::string_view NameOfHost(std::string_view host);

}  // namespace sonarix
