#pragma once

#include <string>
#include <string_view>

namespace sonarix::testing {

/// Holds an HTTP answer as it was read off the socket.
struct RawResponse {
  int status = 0;
  std::string head;  // Holds the status line and the header lines.
  std::string body;

  /// Returns the value of a header line (its name compared without case), or nothing.
  std::string header(std::string_view name) const;
};

/// Sends the bytes as they are to 127.0.0.1:port, reads until the server closes, and splits the
/// answer; its status is 0 when the server closed without a status line.
RawResponse rawExchange(int port, std::string_view request);

/// Does the same on a connection already open (TCP or Unix), which it closes; throws when fd is
/// -1.
RawResponse rawExchangeOn(int fd, std::string_view request);

/// Connects to the Unix socket at the path; returns -1 when it cannot.
int openUnixConnection(const std::string& path);

/// Listens on a free TCP port of 127.0.0.1, as a systemd socket unit would, and sets the port;
/// returns -1 when it cannot.
int listenOnLoopback(int& port);

/// Listens on a Unix socket at the path, its folder made first; returns -1 when it cannot.
int listenOnUnixSocket(const std::string& path);

/// Holds one kept-alive HTTP/1.1 connection to 127.0.0.1:port, as a browser does.
class KeepAliveClient final {
 public:
  explicit KeepAliveClient(int port);
  ~KeepAliveClient();
  KeepAliveClient(const KeepAliveClient&) = delete;
  KeepAliveClient& operator=(const KeepAliveClient&) = delete;

  /// Sends "GET <target> HTTP/1.1" with the header lines given ("Name: value\r\n" each) and reads
  /// the answer by its Content-Length; its status is 0 when the connection broke.
  RawResponse get(std::string_view target, std::string_view headerLines = {});

 private:
  int fd_ = -1;
  std::string pending_;
};

/// Connects to 127.0.0.1:port; returns -1 when it cannot.
int openLoopbackConnection(int port);

/// Sends "GET <target> HTTP/1.0" with no header lines and the target's bytes untouched, as the
/// program does.
RawResponse rawGet(int port, std::string_view target);

}  // namespace sonarix::testing
