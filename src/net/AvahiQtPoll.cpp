#include "AvahiQtPoll.h"

#include <QSocketNotifier>
#include <QTimer>

#include <sys/time.h>

#include <chrono>
#include <climits>

// These are the handles Avahi's poll API passes around; the struct names are Avahi's.
struct AvahiWatch {
  int fd = -1;
  AvahiWatchCallback callback = nullptr;
  void* userdata = nullptr;
  QSocketNotifier* reading = nullptr;
  QSocketNotifier* writing = nullptr;
  /// Holds what the callback under way was called for (watch_get_events).
  AvahiWatchEvent happened = static_cast<AvahiWatchEvent>(0);
};

struct AvahiTimeout {
  AvahiTimeoutCallback callback = nullptr;
  void* userdata = nullptr;
  QTimer* timer = nullptr;
};

namespace sonarix {

namespace {

// A notifier or timer is let go with deleteLater: Avahi frees watches and
// timeouts from inside their own callbacks, which run in the notifier's or
// timer's signal.
void letGo(QObject* object) {
  if (object == nullptr) return;
  object->disconnect();
  object->deleteLater();
}

void setEvents(AvahiWatch* watch, AvahiWatchEvent events) {
  watch->reading->setEnabled((events & (AVAHI_WATCH_IN | AVAHI_WATCH_ERR | AVAHI_WATCH_HUP)) != 0);
  watch->writing->setEnabled((events & AVAHI_WATCH_OUT) != 0);
}

void callWatch(AvahiWatch* watch, AvahiWatchEvent event) {
  watch->happened = event;
  // The callback may free the watch: nothing of it is touched afterwards.
  watch->callback(watch, watch->fd, event, watch->userdata);
}

AvahiWatch* watchNew(const AvahiPoll*, int fd, AvahiWatchEvent events, AvahiWatchCallback callback,
                     void* userdata) {
  auto* watch = new AvahiWatch;
  watch->fd = fd;
  watch->callback = callback;
  watch->userdata = userdata;
  watch->reading = new QSocketNotifier(fd, QSocketNotifier::Read);
  watch->writing = new QSocketNotifier(fd, QSocketNotifier::Write);
  QObject::connect(watch->reading, &QSocketNotifier::activated, watch->reading,
                   [watch] { callWatch(watch, AVAHI_WATCH_IN); });
  QObject::connect(watch->writing, &QSocketNotifier::activated, watch->writing,
                   [watch] { callWatch(watch, AVAHI_WATCH_OUT); });
  setEvents(watch, events);
  return watch;
}

void watchUpdate(AvahiWatch* watch, AvahiWatchEvent events) {
  setEvents(watch, events);
}

AvahiWatchEvent watchGetEvents(AvahiWatch* watch) {
  return watch->happened;
}

void watchFree(AvahiWatch* watch) {
  letGo(watch->reading);
  letGo(watch->writing);
  delete watch;
}

// Avahi gives a timeout's end as a time of day; a null one stops it.
void arm(AvahiTimeout* timeout, const struct timeval* end) {
  if (end == nullptr) {
    timeout->timer->stop();
    return;
  }
  struct timeval now {};
  ::gettimeofday(&now, nullptr);
  const long long ms = (static_cast<long long>(end->tv_sec) - now.tv_sec) * 1000 +
                       (static_cast<long long>(end->tv_usec) - now.tv_usec + 999) / 1000;
  timeout->timer->start(static_cast<int>(ms < 0 ? 0 : ms > INT_MAX ? INT_MAX : ms));
}

AvahiTimeout* timeoutNew(const AvahiPoll*, const struct timeval* end, AvahiTimeoutCallback callback,
                         void* userdata) {
  auto* timeout = new AvahiTimeout;
  timeout->callback = callback;
  timeout->userdata = userdata;
  timeout->timer = new QTimer;
  timeout->timer->setSingleShot(true);
  timeout->timer->setTimerType(Qt::PreciseTimer);
  QObject::connect(timeout->timer, &QTimer::timeout, timeout->timer,
                   [timeout] { timeout->callback(timeout, timeout->userdata); });
  arm(timeout, end);
  return timeout;
}

void timeoutUpdate(AvahiTimeout* timeout, const struct timeval* end) {
  arm(timeout, end);
}

void timeoutFree(AvahiTimeout* timeout) {
  letGo(timeout->timer);
  delete timeout;
}

}  // namespace

AvahiQtPoll::AvahiQtPoll()
    : api_{nullptr,    &watchNew,   &watchUpdate,   &watchGetEvents,
           &watchFree, &timeoutNew, &timeoutUpdate, &timeoutFree} {}

}  // namespace sonarix
