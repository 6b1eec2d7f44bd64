#include "LibraryWatcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <unordered_set>

namespace sonarix {

namespace {

constexpr std::uint64_t kStopValue = 1ull << 40;
constexpr std::uint32_t kWatchedEvents = IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                                         IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF |
                                         IN_ONLYDIR;

}  // namespace

LibraryWatcher::LibraryWatcher(Log log)
    : log_(std::move(log)),
      inotify_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
      wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (inotify_ < 0 && log_)
    log_(std::string("sonarix-server: no change notifications (") + std::strerror(errno) +
         "); changes are seen at SIGHUP and at the next start");
}

LibraryWatcher::~LibraryWatcher() {
  if (inotify_ >= 0) ::close(inotify_);
  if (wake_ >= 0) ::close(wake_);
}

void LibraryWatcher::watch(const std::vector<std::string>& folders) {
  if (inotify_ < 0) return;
  std::unordered_set<std::string> wanted(folders.begin(), folders.end());
  for (auto it = watches_.begin(); it != watches_.end();) {
    if (wanted.count(it->first)) {
      ++it;
      continue;
    }
    inotify_rm_watch(inotify_, it->second);
    it = watches_.erase(it);
  }
  for (const std::string& folder : folders) {
    if (watches_.count(folder)) continue;
    const int wd = inotify_add_watch(inotify_, folder.c_str(), kWatchedEvents);
    if (wd >= 0) {
      watches_.emplace(folder, wd);
    } else if (errno == ENOSPC && !loggedLimit_) {
      loggedLimit_ = true;
      if (log_)
        log_("sonarix-server: cannot watch more than " + std::to_string(watches_.size()) +
             " folders (fs.inotify.max_user_watches); changes in the others are seen at SIGHUP and "
             "at the next start");
    }
  }
}

bool LibraryWatcher::drain() {
  alignas(inotify_event) char buffer[16384];
  bool changed = false;
  for (;;) {
    const ssize_t n = ::read(inotify_, buffer, sizeof buffer);
    if (n <= 0) break;
    for (char* at = buffer; at < buffer + n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      if (event->mask & IN_IGNORED) {
        for (auto it = watches_.begin(); it != watches_.end(); ++it)
          if (it->second == event->wd) {
            watches_.erase(it);
            break;
          }
      } else {
        changed = true;  // IN_Q_OVERFLOW too says that something changed; a scan sees what.
      }
      at += sizeof(inotify_event) + event->len;
    }
  }
  return changed;
}

bool LibraryWatcher::takeWake() {
  std::uint64_t value = 0;
  if (::read(wake_, &value, sizeof value) != sizeof value) return false;
  if (value >= kStopValue) stopped_ = true;
  return true;
}

bool LibraryWatcher::waitForChange(std::chrono::milliseconds settle) {
  bool pending = false;
  while (!stopped_) {
    pollfd fds[2] = {{wake_, POLLIN, 0}, {inotify_, POLLIN, 0}};
    // Without news it sleeps until there is some; after a change, until things are quiet for
    // settle.
    const int ready =
        ::poll(fds, inotify_ >= 0 ? 2 : 1, pending ? static_cast<int>(settle.count()) : -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (ready == 0) return true;  // Things were quiet for settle after a change.
    if (fds[0].revents & POLLIN) {
      if (takeWake()) return !stopped_;
    }
    if (inotify_ >= 0 && (fds[1].revents & POLLIN)) pending = drain() || pending;
  }
  return false;
}

void LibraryWatcher::wake() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
}

void LibraryWatcher::stop() {
  const std::uint64_t value = kStopValue;
  [[maybe_unused]] const ssize_t n = ::write(wake_, &value, sizeof value);
}

}  // namespace sonarix
