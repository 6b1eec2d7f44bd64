// A TCP listener that tells how many bytes each connection brought, for the
// tests that run it as another user (OtherUsersListener):
//
//   byte-counting-listener ADDRESS PORT
//
// listens on ADDRESS:PORT (0: an ephemeral port), writes "port N" on its
// standard output, then takes one connection at a time and writes "received N"
// once it has ended or has brought a whole request head. It ends with its
// standard input.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The bytes of one connection, read until it ends or a request head is whole.
long long bytesOf(int connection) {
  std::string received;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    received.append(buffer, std::size_t(n));
    if (received.find("\r\n\r\n") != std::string::npos) break;
  }
  return static_cast<long long>(received.size());
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s ADDRESS PORT\n", argv[0]);
    return 2;
  }
  sockaddr_storage address{};
  socklen_t length = 0;
  const int port = std::atoi(argv[2]);
  auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
  if (::inet_pton(AF_INET, argv[1], &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<uint16_t>(port));
    length = sizeof *v4;
  } else if (::inet_pton(AF_INET6, argv[1], &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<uint16_t>(port));
    length = sizeof *v6;
  } else {
    std::fprintf(stderr, "not an address: %s\n", argv[1]);
    return 2;
  }
  const int listener = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  if (listener >= 0) ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listener, 16) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::fprintf(stderr, "cannot listen on %s port %d: %s\n", argv[1], port, std::strerror(errno));
    return 1;
  }
  const int bound = ntohs(address.ss_family == AF_INET ? v4->sin_port : v6->sin6_port);
  std::printf("port %d\n", bound);
  std::fflush(stdout);
  for (;;) {
    pollfd fds[] = {{listener, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents != 0) {
      char byte;
      if (::read(STDIN_FILENO, &byte, 1) <= 0) return 0;
    }
    if (!(fds[0].revents & POLLIN)) continue;
    const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    std::printf("received %lld\n", bytesOf(connection));
    std::fflush(stdout);
    ::close(connection);
  }
}
