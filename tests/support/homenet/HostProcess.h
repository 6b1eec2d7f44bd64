#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sonarix::homenet {

class Host;

/// Says how to start a program: on this machine, or in one host of a home network.
struct ProcessOptions {
  std::vector<std::string> argv;  ///< argv[0] is looked up on PATH unless it has a slash
  /// Sets these variables on top of the test's own environment.
  std::vector<std::pair<std::string, std::string>> environment;
  /// Takes these variables out of the environment.
  std::vector<std::string> unset;
  /// Passes these listening sockets the way systemd does: from descriptor 3 on, with LISTEN_FDS
  /// and LISTEN_PID (the program's own process id) set.
  std::vector<int> systemdSockets;
  /// Runs the program in this host's network, mount and host name namespaces; none: here.
  const Host* host = nullptr;
  /// Gives the program a pipe as its standard input, written through HostProcess::write();
  /// otherwise it reads /dev/null.
  bool input = false;
};

/// A program started for a test, its standard output and error read line by line through one
/// pipe. It is killed (its process group) and reaped when the object goes, however the test
/// ends.
class HostProcess final {
 public:
  explicit HostProcess(ProcessOptions options);
  ~HostProcess();
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  pid_t pid() const { return pid_; }

  /// Reads the next line it printed, waiting at most the time given; nothing when none came or
  /// the output ended.
  std::optional<std::string> nextLine(std::chrono::milliseconds wait = std::chrono::seconds(10));
  /// Reads lines until one holds the text, at most the time given; the lines before are kept in
  /// seen().
  std::optional<std::string> lineWith(std::string_view text,
                                      std::chrono::milliseconds wait = std::chrono::seconds(20));
  /// Returns every line read so far.
  const std::vector<std::string>& seen() const { return seen_; }

  /// Reads the output to its end and returns the exit status (128 + the signal of a killed
  /// program), or nothing when it still runs after the time given.
  std::optional<int> waitForExit(std::chrono::milliseconds wait = std::chrono::seconds(10));

  void sendSignal(int signal) const;

  /// Writes the bytes to the program's standard input (ProcessOptions::input); returns whether
  /// all of them went.
  bool write(std::string_view bytes) const;
  /// Closes the program's standard input, which it then reads to its end.
  void closeInput();

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  int input_ = -1;
  std::string buffer_;
  std::vector<std::string> seen_;
  bool closed_ = false;
  bool exited_ = false;
};

/// Runs a short program to its end and returns its exit status and output; a program that
/// outlives the time given is killed and gives nothing.
std::pair<std::optional<int>, std::string> runProgram(
    ProcessOptions options, std::chrono::milliseconds timeout = std::chrono::seconds(20));

}  // namespace sonarix::homenet
