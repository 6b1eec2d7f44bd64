#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "e2e/harness/XDriver.h"

struct xcb_connection_t;

namespace sonarix::e2e {

/// Watches a display for top-level windows being mapped, by the X server's own
/// events: each map of a child of the root window (a frame, under a window
/// manager) is stamped with the steady clock as it arrives, on a thread of
/// its own, so that a wait ends at the event and a time taken is the event's.
class MapEvents final {
 public:
  struct Mapped {
    WindowId window = 0;  ///< Names the root's child that was mapped.
    std::chrono::steady_clock::time_point at;
  };

  /// Connects to `display` (":N"); throws std::runtime_error when it cannot.
  explicit MapEvents(const std::string& display);
  ~MapEvents();
  MapEvents(const MapEvents&) = delete;
  MapEvents& operator=(const MapEvents&) = delete;

  /// Takes the next map received; the result is empty when none comes within `timeout`.
  std::optional<Mapped> next(std::chrono::milliseconds timeout);
  /// Forgets the maps received so far.
  void clear();

  /// Presses and releases the key that carries `keysym` (0xff0d: Return), as
  /// the keyboard would, by the XTEST extension; returns the time just before
  /// the press left for the server. Throws std::runtime_error when no key has
  /// it.
  std::chrono::steady_clock::time_point pressKey(unsigned keysym);

 private:
  void read();

  xcb_connection_t* connection_ = nullptr;
  WindowId root_ = 0;
  int wake_[2] = {-1, -1};
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<Mapped> mapped_;
  bool broken_ = false;
  std::thread reader_;
};

}  // namespace sonarix::e2e
