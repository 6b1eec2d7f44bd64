#pragma once

#include <sys/resource.h>

#include <csignal>

namespace sonarix::test {

/// Limits the size of the files this process writes while it lives: a write
/// beyond the limit fails (EFBIG) as on a full disk, for root as for anyone.
class FileSizeLimit final {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &previous_);
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{bytes, previous_.rlim_max};
    set_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() { lift(); }
  bool isSet() const { return set_; }
  void lift() {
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
