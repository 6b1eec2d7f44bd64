#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace sonarix {

/// The file system's change notifications (inotify) for the library's folders, and a way
/// to ask for a scan (SIGHUP). Nothing is polled: the thread that waits sleeps in poll(2)
/// until the kernel has news or Wake is called.
class LibraryWatcher final {
 public:
  using Log = std::function<void(std::string_view)>;

  explicit LibraryWatcher(Log log);
  ~LibraryWatcher();
  LibraryWatcher(const LibraryWatcher&) = delete;
  LibraryWatcher& operator=(const LibraryWatcher&) = delete;

  /// Watches these folders from now on (and no others).
  void watch(const std::vector<std::string>& folders);

  /// Waits for a change in a watched folder and then until none has come for settle, or
  /// for Wake. True: time to scan; false: Stop was called.
  bool waitForChange(std::chrono::milliseconds settle);

  /// Makes WaitForChange return true now; from any thread.
  void wake();
  /// Makes WaitForChange return false, now and from then on; from any thread.
  void stop();

 private:
  bool drain();  // reads the pending notifications; true when one was about the folders' contents
  bool takeWake();

  Log log_;
  int inotify_ = -1;
  int wake_ = -1;  // eventfd: 1 per Wake, a large number for Stop
  bool stopped_ = false;
  bool loggedLimit_ = false;
  std::unordered_map<std::string, int> watches_;
};

}  // namespace sonarix
