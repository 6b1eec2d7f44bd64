#include "support/FullBacklogPort.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace sonarix::test {

FullBacklogPort::FullBacklogPort() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listener_, 0) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("full backlog socket");
  port_ = ntohs(address.sin_port);
  // With a backlog of 0 Linux queues one connection; the first filler takes
  // that place, the second is left waiting like every later attempt.
  for (int i = 0; i < 2; ++i) {
    fillers_[i] = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (i == 1) ::fcntl(fillers_[i], F_SETFL, O_NONBLOCK);
    if (::connect(fillers_[i], reinterpret_cast<sockaddr*>(&address), length) != 0 && i == 0)
      throw std::runtime_error("full backlog filler");
  }
}

FullBacklogPort::~FullBacklogPort() {
  for (int fd : fillers_) ::close(fd);
  ::close(listener_);
}

}  // namespace sonarix::test
