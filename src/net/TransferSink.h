#pragma once

#include <QtGlobal>

#include "FetchProtocol.h"

namespace sonarix {

/// Receives what one run of the HTTP client (a GET and the redirections it follows)
/// learns, as it comes: the libcurl transfer tells the fetch process's service, and the
/// tray program's end of the fetch process (FetchProcess) tells the HTTP client. The
/// sink decides when to tell its own listeners.
class TransferSink {
 public:
  /// Tells that the first block of an answer's body comes next; what the body held goes.
  /// announced gives the length the answer announced, -1 when none.
  virtual void bodyBegins(qint64 announced) = 0;
  /// Takes one block of the body, as it arrived.
  virtual void bodyBlock(const char* data, qsizetype size) = 0;
  /// Takes the run's ending (never Dropped), once per start unless a stop comes first.
  virtual void ended(const FetchEnd& end) = 0;
  /// A wait of the time-out passed with something heard, so the run goes on.
  virtual void stillWaiting() {}
  /// An event-loop entry of the transfer is done: what came due may be told.
  /// The sink's owner, and with it the transfer, may be gone on return.
  virtual void settled() = 0;
  /// Tells that the fetch process ended with no run under way.
  virtual void released() {}

 protected:
  ~TransferSink() = default;
};

}  // namespace sonarix
