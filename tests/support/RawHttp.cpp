#include "support/RawHttp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <stdexcept>

namespace sonarix::testing {

namespace {

// Gives reads and writes of the connection a ten-second limit, so that a hung server fails the
// test rather than hang it; throws when there is no connection.
int withTimeouts(int fd) {
  if (fd < 0) throw std::runtime_error("connect() failed");
  timeval timeout{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  return fd;
}

// Connects to 127.0.0.1:port with those limits; throws when the server cannot be reached.
int connectWithTimeouts(int port) {
  return withTimeouts(openLoopbackConnection(port));
}

// Reads the status code of an answer's head; gives 0 without a status line.
int statusOf(const std::string& head) {
  if (head.starts_with("HTTP/1.") && head.size() >= 12) return std::stoi(head.substr(9, 3));
  return 0;
}

class Socket final {
 public:
  explicit Socket(int fd) : fd_(withTimeouts(fd)) {}
  ~Socket() { ::close(fd_); }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

int openLoopbackConnection(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::string RawResponse::header(std::string_view name) const {
  const auto lower = [](std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return out;
  };
  const std::string wanted = lower(name) + ":";
  std::size_t start = head.find("\r\n");
  while (start != std::string::npos) {
    start += 2;
    const std::size_t end = head.find("\r\n", start);
    const std::string line =
        head.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (lower(line).starts_with(wanted)) {
      std::string value = line.substr(wanted.size());
      value.erase(0, value.find_first_not_of(' '));
      return value;
    }
    start = end;
  }
  return {};
}

int openUnixConnection(const std::string& path) {
  sockaddr_un address{};
  if (path.size() >= sizeof address.sun_path) return -1;
  address.sun_family = AF_UNIX;
  path.copy(address.sun_path, path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int listenOnLoopback(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, SOMAXCONN) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  port = ntohs(address.sin_port);
  return fd;
}

int listenOnUnixSocket(const std::string& path) {
  sockaddr_un address{};
  if (path.size() >= sizeof address.sun_path) return -1;
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
  address.sun_family = AF_UNIX;
  path.copy(address.sun_path, path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, SOMAXCONN) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

RawResponse rawExchange(int port, std::string_view request) {
  return rawExchangeOn(connectWithTimeouts(port), request);
}

RawResponse rawExchangeOn(int fd, std::string_view request) {
  const Socket socket(fd);

  std::size_t sent = 0;
  while (sent < request.size()) {
    const ssize_t n =
        ::send(socket.fd(), request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;  // The server may close early on a request it refuses.
    sent += static_cast<std::size_t>(n);
  }

  std::string answer;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::recv(socket.fd(), buffer, sizeof buffer, 0);
    if (n == 0) break;
    if (n < 0) {
      if (errno == ECONNRESET) break;
      throw std::runtime_error("recv() failed or timed out");
    }
    answer.append(buffer, static_cast<std::size_t>(n));
  }

  RawResponse response;
  const std::size_t split = answer.find("\r\n\r\n");
  response.head = answer.substr(0, split);
  response.body = split == std::string::npos ? std::string{} : answer.substr(split + 4);
  response.status = statusOf(response.head);
  return response;
}

KeepAliveClient::KeepAliveClient(int port) : fd_(connectWithTimeouts(port)) {}

KeepAliveClient::~KeepAliveClient() {
  ::close(fd_);
}

RawResponse KeepAliveClient::get(std::string_view target, std::string_view headerLines) {
  std::string request = "GET ";
  request += target;
  request += " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  request += headerLines;
  request += "\r\n";
  if (::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(request.size()))
    return {};
  RawResponse response;
  char buffer[16384];
  const auto fill = [&]() {
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    pending_.append(buffer, static_cast<std::size_t>(n));
    return true;
  };
  std::size_t split;
  while ((split = pending_.find("\r\n\r\n")) == std::string::npos)
    if (!fill()) return {};
  response.head = pending_.substr(0, split);
  pending_.erase(0, split + 4);
  const std::string length = response.header("Content-Length");
  const std::size_t size = length.empty() ? 0 : std::stoul(length);
  while (pending_.size() < size)
    if (!fill()) return {};
  response.body = pending_.substr(0, size);
  pending_.erase(0, size);
  response.status = statusOf(response.head);
  return response;
}

RawResponse rawGet(int port, std::string_view target) {
  std::string request = "GET ";
  request += target;
  request += " HTTP/1.0\r\n\r\n";
  return rawExchange(port, request);
}

}  // namespace sonarix::testing
