#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "e2e/harness/ChildProcess.h"

namespace sonarix::e2e {

/// Returns the search service under test: the one the test was built with, or
/// another that SONARIX_E2E_SERVER in the environment names.
std::filesystem::path serverPath();

/// Holds one request the service has logged.
struct LoggedRequest {
  std::string peer;    ///< Holds the client's address ("local" through a Unix socket).
  std::string target;  ///< Holds the target as the bytes that came in (\xHH escapes undone).
  int status = 0;
  long long bytes = 0;  ///< Counts the bytes of body the answer had.
};

/// Runs the real search service, sonarix-server, for one test with its own
/// log, and stops it when the object goes.
class SearchService final {
 public:
  /// Starts `program` on 127.0.0.1:`port` and waits until it listens; throws
  /// std::runtime_error when it does not within a few seconds (the port taken,
  /// say).
  SearchService(const std::filesystem::path& program, int port,
                const std::filesystem::path& logFile);
  /// Starts the service as `options` say (its command line, its log in
  /// logPath, the host it runs in), listening at `port`, and waits as above.
  SearchService(ChildProcess::Options options, int port);
  ~SearchService();
  SearchService(const SearchService&) = delete;
  SearchService& operator=(const SearchService&) = delete;

  int port() const { return port_; }
  ChildProcess& process() { return *process_; }

  /// Returns the requests the service has logged so far, in order.
  std::vector<LoggedRequest> loggedRequests() const;
  /// Returns the targets of the requests the service has logged so far, in
  /// order, as the bytes that came in (the log's \xHH escapes undone).
  std::vector<std::string> loggedTargets() const;
  /// Waits up to `timeout` until at least `count` requests are logged.
  bool waitForLoggedTargets(std::size_t count, std::chrono::milliseconds timeout) const;
  /// Returns the whole log.
  std::string log() const;
  /// Waits up to `timeout` until the log holds `text`.
  bool waitForLog(const std::string& text, std::chrono::milliseconds timeout) const;

 private:
  std::filesystem::path log_;
  int port_;
  std::unique_ptr<ChildProcess> process_;
};

}  // namespace sonarix::e2e
