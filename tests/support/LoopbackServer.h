#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/ScriptedAnswer.h"

namespace sonarix::test {

/// Serves HTTP on 127.0.0.1 (an ephemeral port) for tests. The server records
/// the exact bytes of every request it receives and answers each one with a
/// ScriptedAnswer, which may misbehave on purpose. It also serves as the target
/// of a plain HTTP proxy: an absolute URL in the request line is recorded as
/// sent and routed by its path. Each connection runs on a thread of its own.
///
///   LoopbackServer server;  // listening from here on
///   server.answer("/search.php", ScriptedAnswer::ok(page, 40));
///   client.get(QByteArray::fromStdString(server.url("/search.php?words=x")));
///   ... run the event loop until the client's ending ...
///   EXPECT_EQ(server.requests().at(0).line, "GET /search.php?words=x HTTP/1.0");
class LoopbackServer final {
 public:
  /// Holds one request as the server received it.
  struct Request {
    std::string raw;     // Holds every byte up to and including the blank line.
    std::string line;    // Holds the request line without its line end.
    std::string target;  // Holds the request line's second word, as sent.
    bool complete = false;

    /// Returns the value of the first header line called `name` (in any case), or "".
    std::string header(const std::string& name) const;
    /// Returns the target without scheme and authority: its path and query.
    std::string pathAndQuery() const;
    /// Returns the target's path alone, the query left out.
    std::string path() const;
  };

  /// Makes the answer to one request; runs on the connection's thread with
  /// the server's lock held, so it must not call the server.
  using AnswerMaker = std::function<ScriptedAnswer(const Request&)>;

  LoopbackServer();
  /// Listens on 127.0.0.1:`port` (0: an ephemeral port); a test that names a
  /// fixed port holds a RESOURCE_LOCK on it.
  explicit LoopbackServer(int port);
  /// A Unix stream socket's path, for a server that listens there.
  struct UnixSocket {
    std::string path;
  };
  /// Listens on a Unix socket made at socket.path (removed again with the
  /// server) in place of TCP; port() is 0, and the test names the URL's
  /// authority itself.
  explicit LoopbackServer(const UnixSocket& socket);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int port() const { return port_; }
  /// Returns "127.0.0.1:<port>", the authority of url() and its Host line.
  std::string authority() const;
  /// Returns "http://127.0.0.1:<port>" followed by pathAndQuery.
  std::string url(const std::string& pathAndQuery) const;

  /// Sets the answer to requests whose path and query, or path alone, equal `path`.
  void answer(const std::string& path, ScriptedAnswer answer);
  /// Drops the answer set for `path`; connections already answering keep it.
  void forget(const std::string& path);
  /// Sets the answer to every other request, which is a 404 until set.
  void setDefaultAnswer(ScriptedAnswer answer);
  /// Answers every other request with what `make` makes of it.
  void setDefaultAnswer(AnswerMaker make);
  /// Lets `blocks` waiting AwaitRelease steps go on.
  void release(int blocks = 1);

  std::vector<Request> requests() const;
  size_t requestCount() const;
  /// Tells whether a request for exactly `path` (its query left out) is among requests().
  bool received(const std::string& path) const;
  /// Counts the requests received since the server started, clearRequests() or not.
  size_t requestsReceived() const;
  void clearRequests();
  bool waitForRequests(size_t count, std::chrono::milliseconds limit) const;
  /// Counts the connections whose client went away while the server still
  /// waited on them (in a Stall, Pause or AwaitRelease step).
  int clientClosures() const;
  bool waitForClientClosures(int count, std::chrono::milliseconds limit) const;

 private:
  /// Starts accepting on listener_, which listens by now.
  void beginAccepting();
  void acceptLoop();
  void serve(int connection);
  bool readRequest(int connection, Request& request);
  // Waits up to `milliseconds` (-1: no limit). False when the client went away
  // or the server stops; then the script ends.
  bool wait(int connection, int milliseconds, bool forRelease);
  void noteClientClosed();
  std::shared_ptr<const ScriptedAnswer> answerFor(const Request& request) const;

  int listener_ = -1;
  int port_ = 0;
  std::string socketPath_;     // The Unix socket listened on, if any.
  int wake_[2] = {-1, -1};     // The pipe turns readable once the server stops.
  int release_[2] = {-1, -1};  // The pipe holds one byte per released block.
  std::atomic<bool> stopping_{false};

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  // Shared, so that a connection holds its answer without copying its bytes.
  std::map<std::string, std::shared_ptr<const ScriptedAnswer>> answers_;
  std::shared_ptr<const ScriptedAnswer> defaultAnswer_;
  AnswerMaker makeDefaultAnswer_;  // When set, it stands in place of defaultAnswer_.
  std::vector<Request> requests_;
  size_t requestsReceived_ = 0;
  int clientClosures_ = 0;

  struct Connection {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<Connection> connections_;  // Only the acceptor thread touches them.
  std::thread acceptor_;
};

}  // namespace sonarix::test
