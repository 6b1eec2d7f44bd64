/*
 * Turns SIGTERM into a Qt signal. The handler only writes a byte to one end of a socket pair; a
 * notifier on the other end wakes the event loop, which drains the bytes and emits received() in
 * ordinary code, where more than async-signal-safe calls is allowed. The global writeEnd links the
 * handler to the one object watching, and -1 means none is.
 */
#include "TerminationSignal.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <stdexcept>

namespace sonarix {

namespace {

// The signal handler can reach only a plain global.
volatile sig_atomic_t writeEnd = -1;

void onTerminate(int) {
  // The handler may interrupt code that is about to read errno, so write must not leave its own
  // value there.
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(writeEnd, &byte, 1);
  errno = saved;
}

}  // namespace

struct TerminationSignal::Pipe {
  int fds[2] = {-1, -1};
  struct sigaction previous {};
  std::unique_ptr<QSocketNotifier> notifier;

  ~Pipe() {
    // A second Pipe made while another is watching still has -1 here, so it leaves the first one's
    // handler in place.
    if (writeEnd == fds[1]) {
      ::sigaction(SIGTERM, &previous, nullptr);
      writeEnd = -1;
    }
    // The notifier goes before its descriptor is closed, so it never watches a closed or reused
    // number.
    notifier.reset();
    for (int fd : fds)
      if (fd >= 0) ::close(fd);
  }
};

TerminationSignal::TerminationSignal(QObject* parent) : QObject(parent), pipe_(new Pipe) {
  if (writeEnd != -1) throw std::logic_error("SIGTERM is watched already");
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pipe_->fds) != 0)
    throw std::runtime_error("socketpair failed");
  // The handler must never block, and the reader drains without waiting.
  for (int fd : pipe_->fds) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);

  pipe_->notifier = std::make_unique<QSocketNotifier>(pipe_->fds[0], QSocketNotifier::Read);
  connect(pipe_->notifier.get(), &QSocketNotifier::activated, this, [this] {
    char buffer[64];
    // Ends when the non-blocking read finds nothing more; several signals that came before this
    // ran give one received().
    while (::read(pipe_->fds[0], buffer, sizeof buffer) > 0) {
    }
    Q_EMIT received();
  });

  struct sigaction action {};
  action.sa_handler = onTerminate;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  // Set before the handler is installed, so that a signal arriving at once already finds a
  // descriptor to write to.
  writeEnd = pipe_->fds[1];
  if (::sigaction(SIGTERM, &action, &pipe_->previous) != 0) {
    writeEnd = -1;
    throw std::runtime_error("sigaction failed");
  }
}

TerminationSignal::~TerminationSignal() = default;

}  // namespace sonarix
