#pragma once

#include <sys/resource.h>

#include <csignal>

namespace sonarix::test {

/// While it lives, a limit on the size of the files this process writes: a
/// write beyond it fails (EFBIG) as on a full disk, for root as for anyone.
class FileSizeLimit final {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &previous_);
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{bytes, previous_.rlim_max};
    set_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() { Lift(); }
  bool IsSet() const { return set_; }
  void Lift() {
    if (!set_) return;
    ::setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previousHandler_);
    set_ = false;
  }

 private:
  rlimit previous_{};
  void (*previousHandler_)(int) = nullptr;
  bool set_ = false;
};

}  // namespace sonarix::test
