#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/harness/Environment.h"
#include "e2e/harness/Image.h"

namespace sonarix::e2e {

/// Identifies an X window.
using WindowId = unsigned long;

/// Holds a rectangle in root-window pixels.
struct Rect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Rect& r) {
    return out << r.width << 'x' << r.height << (r.left < 0 ? "" : "+") << r.left
               << (r.top < 0 ? "" : "+") << r.top;
  }
};

/// Holds what xwininfo tells of one window.
struct WindowInfo {
  WindowId id = 0;
  WindowId parent = 0;
  WindowId root = 0;
  Rect geometry;          ///< Holds the window itself, at its absolute position.
  bool viewable = false;  ///< Tells whether it is mapped, and its ancestors too.
  bool overrideRedirect = false;
};

/// Drives one X display with the standard command-line tools: xdotool for the
/// pointer, the keys and window searches, xwininfo for the window tree,
/// xmodmap for the keyboard map, ImageMagick's import for pictures.
class XDriver final {
 public:
  /// Drives `display` (":N"); `scratch` is a directory for pictures and the like.
  XDriver(std::string display, std::filesystem::path scratch);

  /// Returns the environment the tools run in.
  const Environment& toolEnvironment() const { return environment_; }

  /// Runs a tool against the display; throws std::runtime_error when it fails.
  std::string run(const std::vector<std::string>& argv) const;
  /// Runs a tool; the result is empty when it fails.
  std::optional<std::string> tryRun(const std::vector<std::string>& argv) const;

  // These calls find windows and read their data.
  /// Runs `xdotool search` with these arguments and returns the ids it prints.
  std::vector<WindowId> search(const std::vector<std::string>& arguments) const;
  /// Waits up to `timeout` for `xdotool search` to find a window; returns the first found.
  std::optional<WindowId> waitForWindow(const std::vector<std::string>& arguments,
                                        std::chrono::milliseconds timeout) const;
  /// Lists the windows a process owns (by _NET_WM_PID), viewable ones only if asked.
  std::vector<WindowId> windowsOf(pid_t pid, bool viewableOnly) const;
  /// Lists the viewable windows of `pid` outside `except` (a tray host's window).
  std::vector<WindowId> viewableWindowsOutside(pid_t pid, WindowId except) const;
  /// Lists the mapped children of the root window (frames, when a window manager runs).
  std::vector<WindowId> mappedTopLevels() const;
  /// Returns the window's data, or nothing when it is gone.
  std::optional<WindowInfo> info(WindowId window) const;
  /// Lists the ancestors of `window`, its parent first, the root's child last.
  std::vector<WindowId> ancestors(WindowId window) const;
  /// Returns the outer frame of a top-level window: the root's child that holds
  /// it, which is the window itself when no window manager frames it.
  std::optional<Rect> outerFrame(WindowId window) const;
  /// Returns the window's WM_NAME, or an empty string.
  std::string name(WindowId window) const;
  /// Returns the window's WM_CLASS as "instance.Class", or an empty string.
  std::string windowClass(WindowId window) const;
  /// Returns a short line about a window for failure messages.
  std::string describe(WindowId window) const;

  // These calls drive the pointer and the keyboard.
  /// Moves the pointer to (x, y) relative to the window's top-left corner.
  void moveTo(WindowId window, int x, int y) const;
  /// Moves the pointer to (x, y) in the window and clicks `button` (1 left, 2 middle, 3 right).
  void click(WindowId window, int x, int y, int button) const;
  /// Drags with the left button from one screen point to another, in steps,
  /// as a hand does (a window manager moves a frame only on motion it sees).
  void drag(int fromX, int fromY, int toX, int toY) const;
  /// Presses a mouse button where the pointer is.
  void press(int button) const;
  /// Releases a mouse button where the pointer is.
  void release(int button) const;
  /// Presses a key or a chord such as "Return", "Down", "alt+F4", "Escape".
  void key(const std::string& chord) const;
  /// Has the window manager give `window` the focus, and waits until it has it.
  void activate(WindowId window) const;
  /// Activates `window` and presses Alt+F4, the window manager's close.
  void closeWithAltF4(WindowId window) const;
  /// Destroys `window` outright, as a misbehaving program can (no window
  /// manager's close: the window's program is not asked).
  void destroy(WindowId window) const;
  /// Types UTF-8 text into the window that has the focus. Characters that the
  /// keyboard map lacks are first given spare key codes, and the map then stays
  /// put while typing, so the program never reads a map in the middle of a change.
  void type(const std::string& text);

  // These calls take pictures.
  /// Saves a picture of `window` (the root window when 0) as PNG or PPM, by the extension.
  void screenshot(const std::filesystem::path& file, WindowId window = 0) const;
  /// Returns a picture of `window`.
  Image capture(WindowId window) const;

 private:
  void mapMissingCharacters(const std::string& text);

  std::string display_;
  std::filesystem::path scratch_;
  Environment environment_;
  std::map<char32_t, int> mappedCharacters_;
  std::vector<int> spareKeycodes_;
  bool spareKeycodesRead_ = false;
  mutable int captures_ = 0;
};

/// Writes a window id as the tools print it.
std::string hex(WindowId window);

}  // namespace sonarix::e2e
