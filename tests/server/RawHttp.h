#pragma once

#include <string>
#include <string_view>

namespace sonarix::testing {

/// An HTTP answer as read off the socket.
struct RawResponse {
  int status = 0;
  std::string head;  // status line and header lines
  std::string body;

  /// The value of a header line (name compared without case), or empty.
  std::string header(std::string_view name) const;
};

/// Sends the bytes as they are to 127.0.0.1:port, reads until the server closes, and
/// splits the answer. Status 0 when the server closed without a status line.
RawResponse rawExchange(int port, std::string_view request);

/// One kept-alive HTTP/1.1 connection to 127.0.0.1:port, as a browser holds it.
class KeepAliveClient final {
 public:
  explicit KeepAliveClient(int port);
  ~KeepAliveClient();
  KeepAliveClient(const KeepAliveClient&) = delete;
  KeepAliveClient& operator=(const KeepAliveClient&) = delete;

  /// "GET <target> HTTP/1.1" with the header lines given ("Name: value\r\n" each);
  /// the answer read by its Content-Length. Status 0 when the connection broke.
  RawResponse get(std::string_view target, std::string_view headerLines = {});

 private:
  int fd_ = -1;
  std::string pending_;
};

/// Connects to 127.0.0.1:port; -1 when it cannot.
int openLoopbackConnection(int port);

/// "GET <target> HTTP/1.0" with no header lines, the target's bytes untouched: what the program sends.
RawResponse rawGet(int port, std::string_view target);

}  // namespace sonarix::testing
