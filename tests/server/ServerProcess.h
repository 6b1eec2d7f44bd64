#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/homenet/HostProcess.h"

namespace sonarix::testing {

/// Runs sonarix-server as a child process (on this machine, or in a host of a home network) and
/// reads its log line by line.
class ServerProcess final {
 public:
  explicit ServerProcess(std::vector<std::string> args, std::string program = SONARIX_SERVER_PATH,
                         homenet::ProcessOptions options = {});

  /// Reads the next line of the log, waiting at most the time given.
  std::optional<std::string> nextLine(std::chrono::milliseconds wait = std::chrono::seconds(10)) {
    return process_->nextLine(wait);
  }
  /// Waits for a line holding the text; the lines before it are skipped.
  std::optional<std::string> lineWith(const std::string& text,
                                      std::chrono::milliseconds wait = std::chrono::seconds(20)) {
    return process_->lineWith(text, wait);
  }
  /// Returns every line read so far.
  const std::vector<std::string>& seen() const { return process_->seen(); }

  /// Reads the port from the start-up line.
  int listeningPort();

  void sendSignal(int signal) const { process_->sendSignal(signal); }

  /// Returns the exit status, or nothing when the process is still running after the wait.
  std::optional<int> waitForExit(std::chrono::milliseconds wait = std::chrono::seconds(10)) {
    return process_->waitForExit(wait);
  }

 private:
  std::unique_ptr<homenet::HostProcess> process_;
};

}  // namespace sonarix::testing
