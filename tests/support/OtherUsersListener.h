#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

namespace sonarix::test {

/// A TCP listener of another user of the computer (nobody, 65534), as one that
/// took a loopback port first would be: the program byte-counting-listener
/// (ByteCountingListener.cpp) started through setpriv, which tells how many
/// bytes each connection brought. Only a process that runs as root may start
/// it (possible()).
///
///   OtherUsersListener squatter(kListenerProgram, "127.0.0.1", 0);
///   client.get("http://127.0.0.1:" + std::to_string(squatter.port()) + "/");
///   EXPECT_EQ(squatter.nextConnection(10s), 0);
class OtherUsersListener final {
 public:
  /// The user the listener runs as.
  static constexpr unsigned kUser = 65534;

  /// Whether this process may start a program as another user.
  static bool possible();

  /// Starts program listening on address:port (0: an ephemeral port) and waits
  /// until it listens; throws std::runtime_error when it does not.
  OtherUsersListener(const std::string& program, const std::string& address, int port);
  /// Ends the listener and waits for it.
  ~OtherUsersListener();
  OtherUsersListener(const OtherUsersListener&) = delete;
  OtherUsersListener& operator=(const OtherUsersListener&) = delete;

  /// The port it listens on.
  int port() const { return port_; }
  /// The bytes that the next connection brought, once it has ended (or brought
  /// a whole request head); nullopt when none ended within limit.
  std::optional<long long> nextConnection(std::chrono::milliseconds limit);

 private:
  /// The next line the listener writes, without its line end; nullopt when none
  /// comes within limit.
  std::optional<std::string> nextLine(std::chrono::milliseconds limit);
  /// Ends the listener, if it runs, and closes the pipes.
  void end();

  pid_t pid_ = -1;
  int input_ = -1;   // the listener's standard input
  int output_ = -1;  // its standard output
  std::string pending_;
  int port_ = 0;
};

}  // namespace sonarix::test
