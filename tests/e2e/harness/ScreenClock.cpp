#include "e2e/harness/ScreenClock.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <stdexcept>

namespace sonarix::e2e {

ScreenClock::ScreenClock(const std::string& display) {
  connection_ = xcb_connect(display.c_str(), nullptr);
  if (xcb_connection_has_error(connection_) != 0) {
    xcb_disconnect(connection_);
    throw std::runtime_error("cannot connect to " + display);
  }
  root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
}

ScreenClock::~ScreenClock() {
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  if (reader_.joinable()) reader_.join();
  xcb_disconnect(connection_);
}

std::chrono::steady_clock::time_point ScreenClock::clickAt(int x, int y, int button) {
  xcb_test_fake_input(connection_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_,
                      static_cast<int16_t>(x), static_cast<int16_t>(y), 0);
  std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
  const auto code = static_cast<uint8_t>(button);
  const auto before = std::chrono::steady_clock::now();
  xcb_test_fake_input(connection_, XCB_BUTTON_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  xcb_flush(connection_);
  xcb_test_fake_input(connection_, XCB_BUTTON_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
  return before;
}

void ScreenClock::watch(const Rect& band) {
  if (reader_.joinable()) reader_.join();
  frames_.clear();
  stop_ = false;
  reader_ = std::thread([this, band] { read(band); });
}

void ScreenClock::read(Rect band) {
  for (;;) {
    {
      const std::lock_guard lock(mutex_);
      if (stop_) return;
    }
    xcb_get_image_reply_t* image = xcb_get_image_reply(
        connection_,
        xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_,
                      static_cast<int16_t>(band.left), static_cast<int16_t>(band.top),
                      static_cast<uint16_t>(band.width), static_cast<uint16_t>(band.height), ~0u),
        nullptr);
    const auto at = std::chrono::steady_clock::now();
    Frame frame{at, 1469598103934665603ull, false};
    if (image != nullptr) {
      const uint8_t* data = xcb_get_image_data(image);
      const int length = xcb_get_image_data_length(image);
      bool black = true, oneColour = true;
      for (int i = 0; i < length; ++i) {
        frame.hash = (frame.hash ^ data[i]) * 1099511628211ull;
        if ((i & 3) != 3 && data[i] != 0) black = false;
        if (data[i] != data[i & 3]) oneColour = false;
      }
      frame.drawn = !black && !oneColour;
      std::free(image);
    }
    const std::lock_guard lock(mutex_);
    frames_.push_back(frame);
  }
}

std::optional<std::chrono::steady_clock::time_point> ScreenClock::firstShowingFinal(
    std::chrono::milliseconds settle, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::optional<std::chrono::steady_clock::time_point> first;
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::lock_guard lock(mutex_);
    if (frames_.empty() || !frames_.back().drawn) continue;
    const std::uint64_t final = frames_.back().hash;
    // The band has shown the final picture without a break since `since`.
    std::size_t since = frames_.size() - 1;
    while (since > 0 && frames_[since - 1].hash == final) --since;
    if (frames_.back().at - frames_[since].at < settle) continue;
    for (const Frame& f : frames_)
      if (f.hash == final) {
        first = f.at;
        break;
      }
    stop_ = true;
    break;
  }
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  if (reader_.joinable()) reader_.join();
  return first;
}

}  // namespace sonarix::e2e
