#include "widgets/ScriptedWindowManager.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace sonarix::test {

namespace {

using Clock = std::chrono::steady_clock;

// How long a frame stays unfinished when its window asks for nothing.
constexpr auto kUnfinishedAtMost = std::chrono::milliseconds(1000);

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

xcb_atom_t intern(xcb_connection_t* c, const char* name) {
  Reply<xcb_intern_atom_reply_t> reply(
      xcb_intern_atom_reply(
          c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr),
      &std::free);
  if (!reply) throw std::runtime_error(std::string("cannot intern ") + name);
  return reply->atom;
}

}  // namespace

ScriptedWindowManager::ScriptedWindowManager(const std::string& display) {
  connection_ = xcb_connect(display.c_str(), nullptr);
  if (xcb_connection_has_error(connection_) != 0) {
    xcb_disconnect(connection_);
    throw std::runtime_error("cannot connect to " + display);
  }
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
  root_ = screen->root;
  const uint32_t redirect =
      XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  if (xcb_generic_error_t* error = xcb_request_check(
          connection_,
          xcb_change_window_attributes_checked(connection_, root_, XCB_CW_EVENT_MASK, &redirect))) {
    std::free(error);
    xcb_disconnect(connection_);
    throw std::runtime_error("another window manager runs on " + display);
  }
  frameExtents_ = intern(connection_, "_NET_FRAME_EXTENTS");
  if (pipe2(wake_, O_CLOEXEC) != 0) {
    xcb_disconnect(connection_);
    throw std::runtime_error("cannot make a pipe");
  }
  thread_ = std::thread([this] { run(); });
}

ScriptedWindowManager::~ScriptedWindowManager() {
  post({Command::kStop});
  thread_.join();
  xcb_disconnect(connection_);
  close(wake_[0]);
  close(wake_[1]);
}

void ScriptedWindowManager::drag(xcb_window_t client, int x, int y) {
  post({Command::kDrag, client, x, y});
}

void ScriptedWindowManager::sync() {
  std::unique_lock lock(mutex_);
  const uint32_t mine = ++syncsAsked_;
  lock.unlock();
  post({Command::kSync, XCB_NONE, 0, 0, mine});
  lock.lock();
  synced_.wait(lock, [&] { return syncsDone_ >= mine; });
}

int ScriptedWindowManager::moveRequests() {
  std::lock_guard lock(mutex_);
  return moveRequests_;
}

void ScriptedWindowManager::post(const Command& command) {
  {
    std::lock_guard lock(mutex_);
    commands_.push_back(command);
  }
  const char byte = 0;
  while (write(wake_[1], &byte, 1) < 0 && errno == EINTR) {
  }
}

void ScriptedWindowManager::run() {
  pollfd ready[2] = {{xcb_get_file_descriptor(connection_), POLLIN, 0}, {wake_[0], POLLIN, 0}};
  for (;;) {
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
      handle(event);
      std::free(event);
    }
    if (xcb_connection_has_error(connection_) != 0) return;
    // Frames whose window asked for nothing are finished in time.
    const auto now = Clock::now();
    int timeout = -1;
    for (auto& [client, managed] : managed_) {
      if (managed.finished) continue;
      if (managed.finishBy <= now) {
        finish(client, managed);
      } else {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(managed.finishBy - now).count() +
            1;
        timeout = timeout < 0 ? static_cast<int>(left) : std::min(timeout, static_cast<int>(left));
      }
    }
    xcb_flush(connection_);
    if (poll(ready, 2, timeout) < 0 && errno != EINTR) return;
    if ((ready[1].revents & POLLIN) != 0) {
      char bytes[64];
      if (read(wake_[0], bytes, sizeof bytes) < 0 && errno != EINTR) return;
      if (!runCommands()) return;
    }
  }
}

bool ScriptedWindowManager::runCommands() {
  for (;;) {
    Command command{Command::kStop};
    {
      std::lock_guard lock(mutex_);
      if (commands_.empty()) return true;
      command = commands_.front();
      commands_.pop_front();
    }
    switch (command.kind) {
      case Command::kStop:
        return false;
      case Command::kDrag:
        if (auto it = managed_.find(command.client); it != managed_.end()) {
          moveFrame(it->second, command.x, command.y);
          report(it->first, it->second);
        }
        break;
      case Command::kSync: {
        // What the server sent before is handled, and what that made it send
        // in return is on the server.
        roundTrip();
        handleQueuedEvents();
        roundTrip();
        std::lock_guard lock(mutex_);
        syncsDone_ = std::max(syncsDone_, command.sync);
        synced_.notify_all();
        break;
      }
    }
  }
}

void ScriptedWindowManager::roundTrip() {
  std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

void ScriptedWindowManager::handleQueuedEvents() {
  while (xcb_generic_event_t* event = xcb_poll_for_queued_event(connection_)) {
    handle(event);
    std::free(event);
  }
}

void ScriptedWindowManager::handle(xcb_generic_event_t* event) {
  switch (event->response_type & ~0x80) {
    case XCB_MAP_REQUEST: {
      const auto* map = reinterpret_cast<xcb_map_request_event_t*>(event);
      if (managed_.count(map->window) == 0) manage(map->window);
      break;
    }
    case XCB_CONFIGURE_REQUEST:
      configure(*reinterpret_cast<xcb_configure_request_event_t*>(event));
      break;
    case XCB_UNMAP_NOTIFY:
      unmanage(reinterpret_cast<xcb_unmap_notify_event_t*>(event)->window);
      break;
    case XCB_DESTROY_NOTIFY:
      unmanage(reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window);
      break;
    default:
      break;
  }
}

void ScriptedWindowManager::manage(xcb_window_t client) {
  Reply<xcb_get_geometry_reply_t> geometry(
      xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, client), nullptr),
      &std::free);
  if (!geometry) return;
  Managed managed;
  managed.width = geometry->width;
  managed.height = geometry->height;
  // Where the window asked to be, by its gravity.
  const bool isStatic = staticGravity(client);
  managed.left = isStatic ? geometry->x - kLeft : geometry->x;
  managed.top = isStatic ? geometry->y - kTop : geometry->y;
  managed.frame = xcb_generate_id(connection_);
  const uint32_t values[] = {XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT |
                             XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
  xcb_create_window(connection_, XCB_COPY_FROM_PARENT, managed.frame, root_,
                    static_cast<int16_t>(managed.left), static_cast<int16_t>(managed.top),
                    static_cast<uint16_t>(managed.width + kLeft + kRight),
                    static_cast<uint16_t>(managed.height + kTop + kBottom), 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, values);
  xcb_change_save_set(connection_, XCB_SET_MODE_INSERT, client);
  // The frame has its final size, but the window stands at its top-left corner
  // and no extents are announced yet.
  xcb_reparent_window(connection_, client, managed.frame, 0, 0);
  xcb_map_window(connection_, client);
  xcb_map_window(connection_, managed.frame);
  xcb_flush(connection_);
  managed.finishBy = Clock::now() + kUnfinishedAtMost;
  managed_[client] = managed;
}

void ScriptedWindowManager::finish(xcb_window_t client, Managed& managed) {
  const uint32_t inside[] = {kLeft, kTop};
  xcb_configure_window(connection_, client, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, inside);
  const uint32_t extents[] = {kLeft, kRight, kTop, kBottom};
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, client, frameExtents_, XCB_ATOM_CARDINAL,
                      32, 4, extents);
  managed.finished = true;
  report(client, managed);
}

void ScriptedWindowManager::unmanage(xcb_window_t client) {
  const auto it = managed_.find(client);
  if (it == managed_.end()) return;
  const Managed managed = it->second;
  managed_.erase(it);
  const int inside = managed.finished ? 1 : 0;
  xcb_reparent_window(connection_, client, root_,
                      static_cast<int16_t>(managed.left + inside * kLeft),
                      static_cast<int16_t>(managed.top + inside * kTop));
  xcb_change_save_set(connection_, XCB_SET_MODE_DELETE, client);
  xcb_delete_property(connection_, client, frameExtents_);
  xcb_destroy_window(connection_, managed.frame);
  xcb_flush(connection_);
}

void ScriptedWindowManager::configure(const xcb_configure_request_event_t& request) {
  const auto it = managed_.find(request.window);
  if (it == managed_.end()) {
    // Not framed: as asked.
    std::vector<uint32_t> values;
    const uint16_t mask = request.value_mask;
    if (mask & XCB_CONFIG_WINDOW_X) values.push_back(static_cast<uint32_t>(request.x));
    if (mask & XCB_CONFIG_WINDOW_Y) values.push_back(static_cast<uint32_t>(request.y));
    if (mask & XCB_CONFIG_WINDOW_WIDTH) values.push_back(request.width);
    if (mask & XCB_CONFIG_WINDOW_HEIGHT) values.push_back(request.height);
    if (mask & XCB_CONFIG_WINDOW_BORDER_WIDTH) values.push_back(request.border_width);
    if (mask & XCB_CONFIG_WINDOW_SIBLING) values.push_back(request.sibling);
    if (mask & XCB_CONFIG_WINDOW_STACK_MODE) values.push_back(request.stack_mode);
    xcb_configure_window(connection_, request.window, mask, values.data());
    xcb_flush(connection_);
    return;
  }
  Managed& managed = it->second;
  if ((request.value_mask & (XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y)) != 0) {
    {
      std::lock_guard lock(mutex_);
      ++moveRequests_;
    }
    const int inside = managed.finished ? 1 : 0;
    const int x =
        (request.value_mask & XCB_CONFIG_WINDOW_X) != 0 ? request.x : managed.left + inside * kLeft;
    const int y =
        (request.value_mask & XCB_CONFIG_WINDOW_Y) != 0 ? request.y : managed.top + inside * kTop;
    // The final frame counts, unfinished or not.
    const bool isStatic = staticGravity(request.window);
    moveFrame(managed, isStatic ? x - kLeft : x, isStatic ? y - kTop : y);
    if (!managed.finished) {
      finish(request.window, managed);
      return;
    }
  }
  // A request that moves nothing is answered all the same.
  report(request.window, managed);
}

void ScriptedWindowManager::moveFrame(Managed& managed, int left, int top) {
  managed.left = left;
  managed.top = top;
  const uint32_t place[] = {static_cast<uint32_t>(left), static_cast<uint32_t>(top)};
  xcb_configure_window(connection_, managed.frame, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y,
                       place);
}

void ScriptedWindowManager::report(xcb_window_t client, const Managed& managed) {
  const int inside = managed.finished ? 1 : 0;
  xcb_configure_notify_event_t notify{};
  notify.response_type = XCB_CONFIGURE_NOTIFY;
  notify.event = client;
  notify.window = client;
  notify.above_sibling = XCB_NONE;
  notify.x = static_cast<int16_t>(managed.left + inside * kLeft);
  notify.y = static_cast<int16_t>(managed.top + inside * kTop);
  notify.width = static_cast<uint16_t>(managed.width);
  notify.height = static_cast<uint16_t>(managed.height);
  notify.border_width = 0;
  notify.override_redirect = 0;
  xcb_send_event(connection_, 0, client, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&notify));
  xcb_flush(connection_);
}

bool ScriptedWindowManager::staticGravity(xcb_window_t client) {
  // WM_SIZE_HINTS: flags, four obsolete fields, and the rest; the gravity is
  // the 18th value, present when flags hold PWinGravity.
  constexpr uint32_t kWinGravityFlag = 1u << 9;
  constexpr uint32_t kStaticGravity = 10;
  Reply<xcb_get_property_reply_t> reply(
      xcb_get_property_reply(connection_,
                             xcb_get_property(connection_, 0, client, XCB_ATOM_WM_NORMAL_HINTS,
                                              XCB_GET_PROPERTY_TYPE_ANY, 0, 18),
                             nullptr),
      &std::free);
  if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 18 * 4)
    return false;
  const auto* hints = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
  return (hints[0] & kWinGravityFlag) != 0 && hints[17] == kStaticGravity;
}

}  // namespace sonarix::test
