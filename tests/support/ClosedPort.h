#pragma once

namespace sonarix::test {

/// Holds a port on 127.0.0.1 where nothing listens: the socket stays bound, so
/// no other test takes the port, and never listens, so every connection to it
/// is refused.
class ClosedPort final {
 public:
  ClosedPort();
  ~ClosedPort();
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;

  int port() const { return port_; }

 private:
  int socket_ = -1;
  int port_ = 0;
};

}  // namespace sonarix::test
