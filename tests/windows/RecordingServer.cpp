#include "windows/RecordingServer.h"

#include <algorithm>
#include <stdexcept>

namespace sonarix::test {

RecordingServer::RecordingServer() {
  auto answer = [this](const httplib::Request& request, httplib::Response& response) {
    {
      // Recorded before the answer leaves, so a page that has its answer has been recorded.
      std::lock_guard lock(mutex_);
      targets_.push_back(request.target);
      paths_.push_back(request.path);
    }
    if (request.path == "/img.gif") {
      // A transparent picture of 1 x 1 pixels.
      static const char kGif[] =
          "GIF89a\x01\0\x01\0\x80\0\0\0\0\0\xff\xff\xff!\xf9\x04\x01\0\0\0\0"
          ",\0\0\0\0\x01\0\x01\0\0\x02\x02"
          "D\x01\0;";
      response.set_content(std::string(kGif, sizeof kGif - 1), "image/gif");
    } else if (request.path == "/song.mp3" || request.path == "/attachment.mp3") {
      // A quarter of a second of silence: MPEG-1 Layer III frames, 128 kbit/s, 44.1 kHz, mono.
      std::string frame(417, '\0');
      frame.replace(0, 4, "\xFF\xFB\x90\xC4");
      std::string song;
      for (int i = 0; i < 10; ++i) song += frame;
      response.set_content(song, "audio/mpeg");
      if (request.path == "/attachment.mp3")
        response.set_header("Content-Disposition", "attachment; filename=\"song.mp3\"");
    } else {
      response.set_content("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" +
                               request.path + "</title></head><body>" + request.path +
                               "</body></html>",
                           "text/html; charset=utf-8");
    }
  };
  // One request per connection, so that stopping does not wait for idle keep-alive ones.
  server_.set_keep_alive_max_count(1);
  server_.Get(".*", answer);
  server_.Post(".*", answer);
  port_ = server_.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("cannot bind a loopback port");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
}

RecordingServer::~RecordingServer() {
  server_.stop();
  thread_.join();
}

std::string RecordingServer::Base() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> RecordingServer::Targets() const {
  std::lock_guard lock(mutex_);
  return targets_;
}

bool RecordingServer::Received(const std::string& path) const {
  std::lock_guard lock(mutex_);
  return std::find(paths_.begin(), paths_.end(), path) != paths_.end();
}

}  // namespace sonarix::test
