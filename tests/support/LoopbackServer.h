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

/// A small HTTP server on 127.0.0.1 (ephemeral port) for tests. It records the
/// exact bytes of every request it receives and answers each one with a
/// ScriptedAnswer, which may misbehave on purpose. It also serves as the target
/// of a plain HTTP proxy: an absolute URL in the request line is recorded as
/// sent and routed by its path. Each connection runs on a thread of its own.
///
///   LoopbackServer server;  // listening from here on
///   server.Answer("/search.php", ScriptedAnswer::Ok(page, 40));
///   client.get(QByteArray::fromStdString(server.Url("/search.php?words=x")));
///   ... run the event loop until the client's ending ...
///   EXPECT_EQ(server.Requests().at(0).line, "GET /search.php?words=x HTTP/1.0");
class LoopbackServer final {
 public:
  /// One request as received.
  struct Request {
    std::string raw;     // every byte up to and including the blank line
    std::string line;    // the request line without its line end
    std::string target;  // the request line's second word, as sent
    bool complete = false;

    /// Value of the first header line called `name` (case-insensitive), or "".
    std::string Header(const std::string& name) const;
    /// The target without scheme and authority: path and query.
    std::string PathAndQuery() const;
    /// The path alone, the query left out.
    std::string Path() const;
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
  /// server) in place of TCP; Port() is 0, and the test names the URL's
  /// authority itself.
  explicit LoopbackServer(const UnixSocket& socket);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int Port() const { return port_; }
  /// "127.0.0.1:<port>", the authority of Url() and its Host line.
  std::string Authority() const;
  /// "http://127.0.0.1:<port>" followed by pathAndQuery.
  std::string Url(const std::string& pathAndQuery) const;

  /// Answer for requests whose path and query, or path alone, equal `path`.
  void Answer(const std::string& path, ScriptedAnswer answer);
  /// Drops the answer set for `path`; connections already answering keep it.
  void Forget(const std::string& path);
  /// Answer for every other request (a 404 until set).
  void SetDefaultAnswer(ScriptedAnswer answer);
  /// Answers every other request with what `make` makes of it.
  void SetDefaultAnswer(AnswerMaker make);
  /// Lets `blocks` waiting AwaitRelease steps go on.
  void Release(int blocks = 1);

  std::vector<Request> Requests() const;
  size_t RequestCount() const;
  /// Whether a request for exactly `path` (its query left out) is among Requests().
  bool Received(const std::string& path) const;
  /// Requests received since the server started, ClearRequests() or not.
  size_t RequestsReceived() const;
  void ClearRequests();
  bool WaitForRequests(size_t count, std::chrono::milliseconds limit) const;
  /// Connections whose client went away while the server still waited on them
  /// (in a Stall, Pause or AwaitRelease step).
  int ClientClosures() const;
  bool WaitForClientClosures(int count, std::chrono::milliseconds limit) const;

 private:
  /// Starts accepting on listener_, which listens by now.
  void beginAccepting();
  void AcceptLoop();
  void Serve(int connection);
  bool ReadRequest(int connection, Request& request);
  // Waits up to `milliseconds` (-1: no limit). False when the client went away
  // or the server stops; then the script ends.
  bool Wait(int connection, int milliseconds, bool forRelease);
  void NoteClientClosed();
  std::shared_ptr<const ScriptedAnswer> AnswerFor(const Request& request) const;

  int listener_ = -1;
  int port_ = 0;
  std::string socketPath_;     // the Unix socket listened on, if any
  int wake_[2] = {-1, -1};     // readable once the server stops
  int release_[2] = {-1, -1};  // one byte per released block
  std::atomic<bool> stopping_{false};

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  // Shared, so that a connection holds its answer without copying its bytes.
  std::map<std::string, std::shared_ptr<const ScriptedAnswer>> answers_;
  std::shared_ptr<const ScriptedAnswer> defaultAnswer_;
  AnswerMaker makeDefaultAnswer_;  // when set, in place of defaultAnswer_
  std::vector<Request> requests_;
  size_t requestsReceived_ = 0;
  int clientClosures_ = 0;

  struct Connection {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<Connection> connections_;  // touched by the acceptor thread only
  std::thread acceptor_;
};

}  // namespace sonarix::test
