#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <deque>
#include <memory>

#include "HelperMessage.h"
#include "HelperProcess.h"
#include "HttpSettings.h"
#include "TransferSink.h"

namespace sonarix {

/// Runs the HTTP client's requests in the fetch process (the program "sonarix-fetch"),
/// spoken to over its standard input and output (FetchProtocol.h); what the
/// process tells of a run goes to the sink. The process is started by
/// prepare() or the first run and kept until release() or the end: then its
/// input is closed, which ends it (killed if it has not gone kQuitWaitMs
/// later). A process that cannot
/// be started, ends, breaks the protocol or tells nothing of a run for twice the
/// time-out (it tells of a slow answer at least once a time-out; then it is
/// killed) ends the run under way at the connection stage; the next run starts
/// a new one.
class FetchProcess final : public QObject {
  Q_OBJECT

 public:
  /// The process is given this long to end once its input is closed.
  static constexpr int kQuitWaitMs = HelperProcess::kQuitWaitMs;

  FetchProcess(QString program, const HttpSettings& settings, TransferSink& sink);
  /// Ends the process: closes its input, waits up to kQuitWaitMs, then kills it.
  ~FetchProcess() override;

  /// Starts a GET of url; a run under way is dropped first, silently. The
  /// ending may come before this returns.
  void start(const QByteArray& url);
  /// Drops the run under way, if any; it reports nothing more.
  void stop();
  /// Starts the process unless it runs, since a run is likely soon.
  void prepare();
  /// Unless a run is under way, asks the process to end without waiting: closes its
  /// input and kills it if it has not gone kQuitWaitMs later.
  void release();
  /// Whether a process runs (or is ending).
  bool isLoaded() const { return process_.isRunning(); }

 private:
  bool ensureProcess(QString& why);
  void send(const std::string& message);
  void readReports();
  void takeReports();
  /// Returns false when report breaks the protocol.
  bool take(const HelperMessage& report, bool& endedRun);
  void brokenProtocol(const char* what);
  void processGone(const HelperEnd& end);
  void failRun(const QString& why);
  /// (Re)starts the wait for the next report about the run under way, or stops it.
  void updateSilence();

  const HttpSettings& settings_;
  TransferSink& sink_;
  HelperProcess process_;
  HelperMessageReader reader_;
  std::deque<HelperMessage> reports_;  // read and not yet taken
  int unanswered_ = 0;                 // gets sent whose end has not come
  bool running_ = false;               // the last get sent is the run under way
  bool broken_ = false;                // it broke the protocol: killed, nothing it sends counts
  /// Runs while a run is under way, from its get or the last report about it.
  QTimer silence_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace sonarix
