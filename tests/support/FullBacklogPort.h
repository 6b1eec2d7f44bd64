#pragma once

namespace sonarix::test {

/// Holds a port on 127.0.0.1 that listens but never accepts, its accept queue
/// already full: the kernel drops further connection attempts, so a client's
/// connect neither succeeds nor fails until its own time-out.
class FullBacklogPort final {
 public:
  FullBacklogPort();
  ~FullBacklogPort();
  FullBacklogPort(const FullBacklogPort&) = delete;
  FullBacklogPort& operator=(const FullBacklogPort&) = delete;

  int port() const { return port_; }

 private:
  int listener_ = -1;
  int fillers_[2] = {-1, -1};
  int port_ = 0;
};

}  // namespace sonarix::test
