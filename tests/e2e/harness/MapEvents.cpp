#include "e2e/harness/MapEvents.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace sonarix::e2e {

MapEvents::MapEvents(const std::string& display) {
  connection_ = xcb_connect(display.c_str(), nullptr);
  if (xcb_connection_has_error(connection_) != 0) {
    xcb_disconnect(connection_);
    throw std::runtime_error("cannot connect to " + display);
  }
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
  root_ = screen->root;
  const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  // The request is checked, so that the selection is in force before the constructor returns.
  xcb_generic_error_t* error = xcb_request_check(
      connection_,
      xcb_change_window_attributes_checked(connection_, screen->root, XCB_CW_EVENT_MASK, &mask));
  if (error != nullptr || pipe2(wake_, O_CLOEXEC) != 0) {
    std::free(error);
    xcb_disconnect(connection_);
    throw std::runtime_error("cannot watch the root window of " + display);
  }
  reader_ = std::thread([this] { read(); });
}

MapEvents::~MapEvents() {
  const char byte = 0;
  [[maybe_unused]] const ssize_t written = write(wake_[1], &byte, 1);
  reader_.join();
  close(wake_[0]);
  close(wake_[1]);
  xcb_disconnect(connection_);
}

void MapEvents::read() {
  pollfd fds[2] = {{xcb_get_file_descriptor(connection_), POLLIN, 0}, {wake_[0], POLLIN, 0}};
  for (;;) {
    // Events already read off the socket come first.
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
      const auto now = std::chrono::steady_clock::now();
      if ((event->response_type & 0x7F) == XCB_MAP_NOTIFY) {
        const auto* map = reinterpret_cast<const xcb_map_notify_event_t*>(event);
        if (map->event == root_) {
          const std::lock_guard lock(mutex_);
          mapped_.push_back({map->window, now});
          arrived_.notify_all();
        }
      }
      std::free(event);
    }
    if (xcb_connection_has_error(connection_) != 0) break;
    if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
    if (fds[1].revents != 0) return;
  }
  const std::lock_guard lock(mutex_);
  broken_ = true;
  arrived_.notify_all();
}

std::optional<MapEvents::Mapped> MapEvents::next(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  if (!arrived_.wait_for(lock, timeout, [&] { return !mapped_.empty() || broken_; }) ||
      mapped_.empty())
    return std::nullopt;
  const Mapped next = mapped_.front();
  mapped_.pop_front();
  return next;
}

std::chrono::steady_clock::time_point MapEvents::pressKey(unsigned keysym) {
  const xcb_setup_t* setup = xcb_get_setup(connection_);
  const int count = setup->max_keycode - setup->min_keycode + 1;
  xcb_get_keyboard_mapping_reply_t* map = xcb_get_keyboard_mapping_reply(
      connection_,
      xcb_get_keyboard_mapping(connection_, setup->min_keycode, static_cast<uint8_t>(count)),
      nullptr);
  if (map == nullptr) throw std::runtime_error("no keyboard map");
  const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(map);
  const int perKey = map->keysyms_per_keycode;
  int keycode = 0;
  for (int i = 0; i < count * perKey && keycode == 0; ++i)
    if (keysyms[i] == keysym) keycode = setup->min_keycode + i / perKey;
  std::free(map);
  if (keycode == 0) throw std::runtime_error("no key carries the keysym");

  const auto code = static_cast<uint8_t>(keycode);
  const auto before = std::chrono::steady_clock::now();
  xcb_test_fake_input(connection_, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  xcb_flush(connection_);
  xcb_test_fake_input(connection_, XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  // The round trip makes sure both are in the server's hands when this returns.
  std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
  return before;
}

void MapEvents::clear() {
  const std::lock_guard lock(mutex_);
  mapped_.clear();
}

}  // namespace sonarix::e2e
