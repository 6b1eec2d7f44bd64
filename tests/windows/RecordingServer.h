#pragma once

#include <httplib.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sonarix::test {

/// A loopback HTTP server on an ephemeral port that records the target of every
/// request before answering it. Any path answers with a small HTML page whose
/// title is the path; "/img.gif" and "/song.mp3" answer with their media types, and
/// "/attachment.mp3" with the same audio sent as an attachment.
class RecordingServer final {
 public:
  RecordingServer();
  ~RecordingServer();
  RecordingServer(const RecordingServer&) = delete;
  RecordingServer& operator=(const RecordingServer&) = delete;

  /// "http://127.0.0.1:<port>".
  std::string Base() const;
  /// The request targets (path and query, as sent) received so far.
  std::vector<std::string> Targets() const;
  /// Whether a request whose path is exactly path has arrived.
  bool Received(const std::string& path) const;

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::string> targets_;
  std::vector<std::string> paths_;
};

}  // namespace sonarix::test
