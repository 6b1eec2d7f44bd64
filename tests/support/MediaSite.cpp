#include "support/MediaSite.h"

#include <string>

namespace sonarix::test {

namespace {

// A transparent picture of 1 x 1 pixels.
std::string gif() {
  static const char kGif[] =
      "GIF89a\x01\0\x01\0\x80\0\0\0\0\0\xff\xff\xff!\xf9\x04\x01\0\0\0\0"
      ",\0\0\0\0\x01\0\x01\0\0\x02\x02"
      "D\x01\0;";
  return std::string(kGif, sizeof kGif - 1);
}

// A quarter of a second of silence: MPEG-1 Layer III frames, 128 kbit/s, 44.1 kHz, mono.
std::string song() {
  std::string frame(417, '\0');
  frame.replace(0, 4, "\xFF\xFB\x90\xC4");
  std::string song;
  for (int i = 0; i < 10; ++i) song += frame;
  return song;
}

}  // namespace

void serveMediaSite(LoopbackServer& server) {
  server.answer("/img.gif", ScriptedAnswer::content("image/gif", gif()));
  server.answer("/song.mp3", ScriptedAnswer::content("audio/mpeg", song()));
  server.answer("/attachment.mp3", ScriptedAnswer::content(
                                       "audio/mpeg", song(),
                                       {"Content-Disposition: attachment; filename=\"song.mp3\""}));
  server.setDefaultAnswer([](const LoopbackServer::Request& request) {
    const std::string path = request.path();
    return ScriptedAnswer::content("text/html; charset=utf-8",
                                   "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" +
                                       path + "</title></head><body>" + path + "</body></html>");
  });
}

}  // namespace sonarix::test
