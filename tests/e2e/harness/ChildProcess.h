#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/harness/Environment.h"

namespace sonarix::homenet {
class Host;
}

namespace sonarix::e2e {

/// Tells how a child process ended.
struct ExitStatus {
  int code = -1;   ///< Holds the exit code when it exited, otherwise -1.
  int signal = 0;  ///< Holds the signal that killed it, otherwise 0.
  bool exited() const { return signal == 0; }
  friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
  friend std::ostream& operator<<(std::ostream& out, const ExitStatus& status) {
    return status.exited() ? out << "exit code " << status.code : out << "signal " << status.signal;
  }
};

/// Holds what a short tool run printed and how it ended.
struct ToolResult {
  std::optional<ExitStatus> status;  ///< Stays empty when the tool outlived its time-out.
  std::string output;                ///< Holds the standard output.
  std::string errors;                ///< Holds the standard error.
  bool succeeded() const { return status && status->exited() && status->code == 0; }
};

/// Runs a program in a process group of its own. The group is killed and the
/// process reaped when the object goes, so that no child outlives a test,
/// however the test ends; each child also dies with the test process. When the
/// program ends, what is left of its group is killed as it is reaped.
class ChildProcess final {
 public:
  struct Options {
    std::vector<std::string> argv;  ///< The first word is looked up on PATH unless it has a slash.
    Environment environment = Environment::current();
    std::string logPath;       ///< Output goes here; when it is empty, the child inherits it.
    int stdoutFd = -1;         ///< When set, standard output goes here instead.
    int stderrFd = -1;         ///< When set, standard error goes here instead.
    std::vector<int> passFds;  ///< Lists the descriptors the child keeps, as they are numbered.
    /// Runs the program in this host of a home network (its network, host name and mount
    /// namespaces); none: on this machine.
    const homenet::Host* host = nullptr;
  };

  /// Starts the program; throws std::runtime_error when it cannot be executed.
  explicit ChildProcess(Options options);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  /// Returns the command line, for messages.
  const std::string& describe() const { return description_; }

  /// Waits up to `timeout` for the process to end (no polling: a pidfd is
  /// waited on) and reaps it; the result is empty while it still runs.
  std::optional<ExitStatus> waitForExit(std::chrono::milliseconds timeout);
  /// Tells whether the process has not ended yet.
  bool running();
  /// Sends SIGTERM to the group, then SIGKILL after `grace`; reaps and returns how it ended.
  ExitStatus stop(std::chrono::milliseconds grace = std::chrono::milliseconds(2000));

  /// Runs a short tool to its end and returns what it printed; a tool still
  /// running after `timeout` is killed.
  static ToolResult run(const std::vector<std::string>& argv, const Environment& environment,
                        std::chrono::milliseconds timeout);

 private:
  pid_t pid_ = -1;
  int pidfd_ = -1;
  std::optional<ExitStatus> status_;
  std::string description_;
};

}  // namespace sonarix::e2e
