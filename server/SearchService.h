#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "AddressRange.h"

namespace sonarix {

class Catalogue;
class ServiceCore;

/// Sets how the service runs, apart from where it listens.
struct ServiceSettings {
  /// Gives the host[:port] written into the links of the pages; when it is empty, the links name
  /// the host of kSearchServerHost with the port the service listens on.
  std::string publicHost;
  /// Receives one line per request and the service's notices; when it is empty, nothing is
  /// logged.
  std::function<void(std::string_view)> log;
  /// Limits the time a client has to send its whole request head (and body); then it is dropped.
  std::chrono::milliseconds headTimeout = std::chrono::seconds(10);
  /// Counts the threads that serve requests; 0 gives one per processor, at least two.
  int threads = 0;
  /// Gives the key every request through a listener beyond loopback carries as
  /// "Authorization: Bearer KEY"; when it is empty, those listeners ask for none.
  std::string accessKey{};
  /// Lists the peers a listener beyond loopback answers besides those of homeAddressRanges().
  std::vector<AddressRange> allowedPeers{};
  /// Ends run() after this long without a connection open; 0 never.
  std::chrono::milliseconds idleExit{0};
  /// Names the catalogue served in place of the catalogue while setStandingIn(true) says so.
  const Catalogue* standIn = nullptr;
  /// Gives the machine's host name, which links may name (NAME and NAME.local); when it is
  /// empty, they name none.
  std::string machineName{};
};

/// Serves "/", "/search.php", "/chords/<id>" and "/audio/<id>.<type>" over HTTP with Boost.Beast,
/// every error as a Russian page and audio files with range requests, on every listening socket
/// it has: TCP ones it binds or adopts, Unix stream ones it adopts. A listener whose address is
/// beyond loopback answers only the peers of the home ranges (and those allowed) and asks for the
/// access key. A caller binds, then runs it on one thread and stops it from any other.
class SearchService final {
 public:
  SearchService(const Catalogue& catalogue, ServiceSettings settings);
  ~SearchService();
  SearchService(const SearchService&) = delete;
  SearchService& operator=(const SearchService&) = delete;

  /// Listens on host:port (port 0: a free one) and returns the port, or 0 when it cannot.
  int bind(const std::string& host, int port);
  /// Takes a listening stream socket made elsewhere (by systemd, or a Unix socket of the
  /// caller's), which it closes when it ends; false, and the socket left open, when it is no
  /// listening TCP or Unix stream socket.
  bool adopt(int fd);
  /// Serves until stop() or the idle time; returns false when listening failed for another
  /// reason.
  bool run();
  /// Makes run() return soon; any thread may call it, before or during run(), more than once.
  void stop();

  /// Serves the stand-in in place of the catalogue, or the catalogue again; any thread may call
  /// it, during run() too.
  void setStandingIn(bool standing);

  /// Returns where the pages' links point by default: "http://" + host[:port].
  std::string baseUrl() const;
  /// Lists the listeners for the log: "127.0.0.1:8053, /run/user/1000/sonarix/search.sock".
  std::string describeListeners() const;
  /// Returns the TCP port of the first listener beyond loopback, or 0 when every listener is a
  /// loopback or Unix one.
  int sharedPort() const;
  /// Tells whether the TCP host:port is one of the listeners' addresses.
  bool listensOn(const std::string& host, int port) const;
  /// Tells whether the last run() ended because no connection was open for the idle time.
  bool endedIdle() const;

 private:
  std::unique_ptr<ServiceCore> impl_;
};

/// Reads the port of a host: "localhost:8053" -> 8053; no port or a bad one gives 80.
int portOfHost(std::string_view host);
/// Reads the name of a host: "localhost:8053" -> "localhost".
std::string_view nameOfHost(std::string_view host);

}  // namespace sonarix
