#pragma once

namespace sonarix::test {

/// A port on 127.0.0.1 where nothing listens: it stays bound (so no other test
/// takes it) without listening, so every connection to it is refused.
class ClosedPort final {
 public:
  ClosedPort();
  ~ClosedPort();
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;

  int Port() const { return port_; }

 private:
  int socket_ = -1;
  int port_ = 0;
};

}  // namespace sonarix::test
