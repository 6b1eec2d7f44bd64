#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace sonarix::test {

/// A small reparenting window manager for tests, on a connection and a thread of
/// its own. It frames a window in the steps Openbox was seen to take under load:
/// first a frame of the final size with the window at its top-left corner and no
/// frame extents announced; then, once the window has asked to be moved (or a
/// moment has passed), the window moved to its place inside the frame, the
/// extents announced and the window's place reported. Positions that windows ask
/// for are taken by the window gravity of their WM_NORMAL_HINTS (static: the
/// window's own area; otherwise the frame's top-left), and every move is reported
/// with a synthetic ConfigureNotify, as ICCCM asks.
class ScriptedWindowManager final {
 public:
  /// The frame around a window: a border of 1 pixel and a title bar of 20 above.
  static constexpr int kLeft = 1, kRight = 1, kTop = 20, kBottom = 1;

  /// Connects to `display` (":N") and manages its screen; throws std::runtime_error.
  explicit ScriptedWindowManager(const std::string& display);
  ~ScriptedWindowManager();
  ScriptedWindowManager(const ScriptedWindowManager&) = delete;
  ScriptedWindowManager& operator=(const ScriptedWindowManager&) = delete;

  /// Moves the frame of `client` to (x, y) as a user's drag by the title bar
  /// does: the frame moves and, at the end, the window's new place is reported.
  void drag(xcb_window_t client, int x, int y);

  /// Returns once every event the server had sent the window manager before
  /// the call is handled (requests made and flushed earlier by other
  /// connections that the server has processed included).
  void sync();

  /// How many times windows it frames have asked to be moved.
  int moveRequests();

 private:
  struct Managed {
    xcb_window_t frame = XCB_NONE;
    bool finished = false;  // moved into its place in the frame, extents announced
    std::chrono::steady_clock::time_point finishBy;  // even if the window asks for nothing
    int left = 0, top = 0;                           // the frame's place on the screen
    int width = 0, height = 0;                       // the window's own size
  };
  // What the test asks of the thread.
  struct Command {
    enum Kind { kDrag, kSync, kStop } kind;
    xcb_window_t client = XCB_NONE;
    int x = 0, y = 0;
    uint32_t sync = 0;
  };

  void run();
  bool runCommands();
  void handleQueuedEvents();
  void handle(xcb_generic_event_t* event);
  void manage(xcb_window_t client);
  void finish(xcb_window_t client, Managed& managed);
  void unmanage(xcb_window_t client);
  void configure(const xcb_configure_request_event_t& request);
  void moveFrame(Managed& managed, int left, int top);
  void report(xcb_window_t client, const Managed& managed);
  bool staticGravity(xcb_window_t client);
  void roundTrip();
  void post(const Command& command);

  // The connection is used on the thread only, once it runs.
  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = XCB_NONE;
  xcb_atom_t frameExtents_ = XCB_NONE;
  std::map<xcb_window_t, Managed> managed_;
  int wake_[2] = {-1, -1};  // a byte in it for each command posted

  std::mutex mutex_;
  std::condition_variable synced_;
  std::deque<Command> commands_;
  uint32_t syncsAsked_ = 0;
  uint32_t syncsDone_ = 0;
  int moveRequests_ = 0;
  std::thread thread_;
};

}  // namespace sonarix::test
