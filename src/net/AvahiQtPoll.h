#pragma once

#include <avahi-common/watch.h>

namespace sonarix {

/// Runs Avahi's main loop abstraction (AvahiPoll) on the Qt event loop: a watch is
/// a QSocketNotifier for reading and one for writing, a timeout is a single-shot
/// QTimer, so the Avahi client runs on the thread of this object without a
/// thread or a loop of its own, and wakes for nothing while nothing happens.
/// It must outlive every Avahi object made with api().
class AvahiQtPoll final {
 public:
  AvahiQtPoll();
  AvahiQtPoll(const AvahiQtPoll&) = delete;
  AvahiQtPoll& operator=(const AvahiQtPoll&) = delete;

  /// Returns what avahi_client_new takes.
  const AvahiPoll* api() const { return &api_; }

 private:
  AvahiPoll api_;
};

}  // namespace sonarix
