#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace sonarix {

/// Receives the file system's change notifications (inotify) for the library's folders and the
/// requests for a scan (SIGHUP). Nothing is polled: the thread that waits sleeps in poll(2)
/// until the kernel has news or wake() is called.
class LibraryWatcher final {
 public:
  using Log = std::function<void(std::string_view)>;

  explicit LibraryWatcher(Log log);
  ~LibraryWatcher();
  LibraryWatcher(const LibraryWatcher&) = delete;
  LibraryWatcher& operator=(const LibraryWatcher&) = delete;

  /// Watches these folders from now on, and no others.
  void watch(const std::vector<std::string>& folders);

  /// Waits for a change in a watched folder and then until none has come for settle, or for
  /// wake(); returns true when it is time to scan and false when stop() was called.
  bool waitForChange(std::chrono::milliseconds settle);

  /// Makes waitForChange() return true now; any thread may call it.
  void wake();
  /// Makes waitForChange() return false, now and from then on; any thread may call it.
  void stop();

 private:
  // Reads the pending notifications; returns true when one was about the folders' contents.
  bool drain();
  bool takeWake();

  Log log_;
  int inotify_ = -1;
  int wake_ = -1;  // An eventfd: wake() adds 1, stop() a large number.
  bool stopped_ = false;
  bool loggedLimit_ = false;
  std::unordered_map<std::string, int> watches_;
};

}  // namespace sonarix
