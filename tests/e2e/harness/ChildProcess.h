#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/harness/Environment.h"

namespace sonarix::e2e {

/// How a child process ended.
struct ExitStatus {
  int code = -1;   ///< exit code when it exited, otherwise -1
  int signal = 0;  ///< the signal that killed it, otherwise 0
  bool Exited() const { return signal == 0; }
  friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
  friend std::ostream& operator<<(std::ostream& out, const ExitStatus& status) {
    return status.Exited() ? out << "exit code " << status.code : out << "signal " << status.signal;
  }
};

/// What a short tool run printed and how it ended.
struct ToolResult {
  std::optional<ExitStatus> status;  ///< empty when it outlived its time-out
  std::string output;                ///< standard output
  std::string errors;                ///< standard error
  bool Succeeded() const { return status && status->Exited() && status->code == 0; }
};

/// A program started in a process group of its own. The group is killed and
/// the process reaped when the object goes, so that no child outlives a test,
/// however the test ends; each child also dies with the test process. When the
/// program ends, what is left of its group is killed as it is reaped.
class ChildProcess final {
 public:
  struct Options {
    std::vector<std::string> argv;  ///< argv[0] is looked up on PATH unless it has a slash
    Environment environment = Environment::Current();
    std::string logPath;           ///< standard output and error go here; empty: inherited
    int stdoutFd = -1;             ///< when set, standard output goes here instead
    int stderrFd = -1;             ///< when set, standard error goes here instead
    std::vector<int> passFds;      ///< descriptors the child keeps, under the same numbers
  };

  /// Starts the program; throws std::runtime_error when it cannot be executed.
  explicit ChildProcess(Options options);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t Pid() const { return pid_; }
  /// The command line, for messages.
  const std::string& Describe() const { return description_; }

  /// Waits up to `timeout` for the process to end (no polling: a pidfd is
  /// waited on) and reaps it; empty when it is still running.
  std::optional<ExitStatus> WaitForExit(std::chrono::milliseconds timeout);
  /// True while the process has not ended.
  bool Running();
  /// SIGTERM to the group, then SIGKILL after `grace`; reaps. Returns how it ended.
  ExitStatus Stop(std::chrono::milliseconds grace = std::chrono::milliseconds(2000));

  /// Runs a short tool to its end and returns what it printed; a tool still
  /// running after `timeout` is killed.
  static ToolResult Run(const std::vector<std::string>& argv, const Environment& environment,
                        std::chrono::milliseconds timeout);

 private:
  pid_t pid_ = -1;
  int pidfd_ = -1;
  std::optional<ExitStatus> status_;
  std::string description_;
};

}  // namespace sonarix::e2e
