#pragma once

#include <QByteArray>
#include <QtGlobal>

#include "FetchProtocol.h"

namespace sonarix {

/// One run of the HTTP client: a GET and the redirections it follows, carried
/// out in this process (CurlTransfer) or in the fetch process (FetchProcess).
/// What it learns goes to its sink as it comes; the sink decides when to tell.
class HttpTransfer {
 public:
  class Sink {
   public:
    /// The first block of an answer's body comes next; what the body held goes.
    /// announced: the length the answer announced, -1 when none.
    virtual void bodyBegins(qint64 announced) = 0;
    /// One block of the body, as it arrived.
    virtual void bodyBlock(const char* data, qsizetype size) = 0;
    /// The run's ending (never Dropped), once per start() unless stop() comes first.
    virtual void ended(const FetchEnd& end) = 0;
    /// A wait of the time-out passed with something heard, so the run goes on.
    virtual void stillWaiting() {}
    /// An event-loop entry of the transfer is done: what came due may be told.
    /// The sink's owner, and with it the transfer, may be gone on return.
    virtual void settled() = 0;
    /// With no run under way, the transfer let go of what runs need (the
    /// fetch process ended, libcurl unloaded).
    virtual void released() {}

   protected:
    ~Sink() = default;
  };

  virtual ~HttpTransfer() = default;
  /// Starts a GET of url; a run under way is dropped first, silently. The
  /// ending may come before this returns.
  virtual void start(const QByteArray& url) = 0;
  /// Drops the run under way, if any; it reports nothing more.
  virtual void stop() = 0;
  /// A run is likely soon: get ready for it.
  virtual void prepare() {}
  /// Whether something (a shown window) expects runs, so that what is ready stays.
  virtual void setExpected(bool /*expected*/) {}
  /// Whether it holds what runs need (a fetch process, libcurl loaded).
  virtual bool isLoaded() const = 0;
};

}  // namespace sonarix
