#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness/XDriver.h"

struct xcb_connection_t;

namespace sonarix::e2e {

/// Times what the user sees, from the X server's own pixels: clicks sent by the
/// XTEST extension, and the moment a band of the screen first shows what it
/// finally settles on. The benchmarks measure with it; it reads the screen as
/// fast as the server answers.
class ScreenClock final {
 public:
  /// Connects to `display` (":N"); throws std::runtime_error when it cannot.
  explicit ScreenClock(const std::string& display);
  ~ScreenClock();
  ScreenClock(const ScreenClock&) = delete;
  ScreenClock& operator=(const ScreenClock&) = delete;

  /// Moves the pointer to (x, y) on the screen and clicks `button`; returns the
  /// time just before the press left for the server.
  std::chrono::steady_clock::time_point clickAt(int x, int y, int button);

  /// Starts reading `band` of the screen over and over on a thread of its own.
  void watch(const Rect& band);

  /// Waits until the band has shown the same picture for `settle`, a picture
  /// that is neither all black (no window) nor of one colour (a window not drawn
  /// yet); returns when that picture was first on the screen, or empty when it
  /// never settles within `timeout`. Ends the watch.
  std::optional<std::chrono::steady_clock::time_point> firstShowingFinal(
      std::chrono::milliseconds settle, std::chrono::milliseconds timeout);

 private:
  struct Frame {
    std::chrono::steady_clock::time_point at;
    std::uint64_t hash = 0;
    bool drawn = false;
  };
  void read(Rect band);

  xcb_connection_t* connection_ = nullptr;
  std::uint32_t root_ = 0;
  std::mutex mutex_;
  std::vector<Frame> frames_;
  bool stop_ = false;
  std::thread reader_;
};

}  // namespace sonarix::e2e
