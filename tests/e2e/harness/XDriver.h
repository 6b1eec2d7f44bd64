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

/// An X window id.
using WindowId = unsigned long;

/// A rectangle in root-window pixels.
struct Rect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Rect& r) {
    return out << r.width << 'x' << r.height << (r.left < 0 ? "" : "+") << r.left << (r.top < 0 ? "" : "+") << r.top;
  }
};

/// What xwininfo tells of one window.
struct WindowInfo {
  WindowId id = 0;
  WindowId parent = 0;
  WindowId root = 0;
  Rect geometry;          ///< the window itself, absolute position
  bool viewable = false;  ///< mapped, and its ancestors too
  bool overrideRedirect = false;
};

/// Drives one X display with the standard command-line tools: xdotool for the
/// pointer, the keys and window searches, xwininfo for the window tree,
/// xmodmap for the keyboard map, ImageMagick's import for pictures.
class XDriver final {
 public:
  /// `display` as ":N"; `scratch` is a directory for pictures and the like.
  XDriver(std::string display, std::filesystem::path scratch);

  /// The environment the tools run in.
  const Environment& ToolEnvironment() const { return environment_; }

  /// Runs a tool against the display; throws std::runtime_error when it fails.
  std::string Run(const std::vector<std::string>& argv) const;
  /// Runs a tool; empty when it fails.
  std::optional<std::string> TryRun(const std::vector<std::string>& argv) const;

  // Windows
  /// `xdotool search` with these arguments; the ids it prints.
  std::vector<WindowId> Search(const std::vector<std::string>& arguments) const;
  /// Waits up to `timeout` for `xdotool search` to find a window; the first found.
  std::optional<WindowId> WaitForWindow(const std::vector<std::string>& arguments,
                                        std::chrono::milliseconds timeout) const;
  /// The windows a process owns (by _NET_WM_PID), viewable ones only if asked.
  std::vector<WindowId> WindowsOf(pid_t pid, bool viewableOnly) const;
  /// The viewable windows of `pid` that are not inside `except` (a tray host's window).
  std::vector<WindowId> ViewableWindowsOutside(pid_t pid, WindowId except) const;
  /// The mapped children of the root window (frames, when a window manager runs).
  std::vector<WindowId> MappedTopLevels() const;
  /// The window's data; empty when it is gone.
  std::optional<WindowInfo> Info(WindowId window) const;
  /// The ancestors of `window`, its parent first, the root's child last.
  std::vector<WindowId> Ancestors(WindowId window) const;
  /// The outer frame of a top-level window: the root's child that holds it,
  /// which is the window itself when no window manager frames it.
  std::optional<Rect> OuterFrame(WindowId window) const;
  /// The window's WM_NAME, or empty.
  std::string Name(WindowId window) const;
  /// The window's WM_CLASS, "instance.Class", or empty.
  std::string Class(WindowId window) const;
  /// A short line about a window for failure messages.
  std::string Describe(WindowId window) const;

  // Pointer and keyboard
  /// Moves the pointer to (x, y) relative to the window's top-left corner.
  void MoveTo(WindowId window, int x, int y) const;
  /// Moves the pointer to (x, y) in the window and clicks `button` (1 left, 2 middle, 3 right).
  void Click(WindowId window, int x, int y, int button) const;
  /// Drags with the left button from one screen point to another, in steps,
  /// as a hand does (a window manager moves a frame only on motion it sees).
  void Drag(int fromX, int fromY, int toX, int toY) const;
  /// Presses or releases a mouse button where the pointer is.
  void Press(int button) const;
  void Release(int button) const;
  /// Presses a key or a chord such as "Return", "Down", "alt+F4", "Escape".
  void Key(const std::string& chord) const;
  /// Has the window manager give `window` the focus, and waits until it has it.
  void Activate(WindowId window) const;
  /// Activates `window` and presses Alt+F4, the window manager's close.
  void CloseWithAltF4(WindowId window) const;
  /// Destroys `window` outright, as a misbehaving program can (no window
  /// manager's close: the window's program is not asked).
  void Destroy(WindowId window) const;
  /// Types UTF-8 text into the window that has the focus. Characters that the
  /// keyboard map lacks are first given spare key codes, and the map then stays
  /// put while typing, so the program never reads a map in the middle of a change.
  void Type(const std::string& text);

  // Pictures
  /// Saves a picture of `window` (the root window when 0) as PNG or PPM, by the extension.
  void Screenshot(const std::filesystem::path& file, WindowId window = 0) const;
  /// A picture of `window`.
  Image Capture(WindowId window) const;

 private:
  void MapMissingCharacters(const std::string& text);

  std::string display_;
  std::filesystem::path scratch_;
  Environment environment_;
  std::map<char32_t, int> mappedCharacters_;
  std::vector<int> spareKeycodes_;
  bool spareKeycodesRead_ = false;
  mutable int captures_ = 0;
};

/// Text of a window id as the tools print it.
std::string Hex(WindowId window);

}  // namespace sonarix::e2e
