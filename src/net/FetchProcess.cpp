#include "FetchProcess.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QProcess>

#include <algorithm>
#include <climits>
#include <string>
#include <string_view>
#include <utility>

#include "FetchProtocol.h"

namespace sonarix {
namespace {

Q_LOGGING_CATEGORY(fetchLog, "sonarix.fetch")

std::string_view viewOf(const QByteArray& bytes) {
  return std::string_view(bytes.constData(), std::size_t(bytes.size()));
}

}  // namespace

FetchProcess::FetchProcess(QString program, const HttpSettings& settings, Sink& sink)
    : program_(std::move(program)), settings_(settings), sink_(sink), reader_(fetchReportReader()) {
  idleEnd_.setSingleShot(true);
  connect(&idleEnd_, &QTimer::timeout, this, &FetchProcess::endQuietly);
  killAfterQuit_.setSingleShot(true);
  killAfterQuit_.setInterval(kQuitWaitMs);
  connect(&killAfterQuit_, &QTimer::timeout, this, [this] {
    if (process_ != nullptr) process_->kill();
  });
  silence_.setSingleShot(true);
  connect(&silence_, &QTimer::timeout, this, [this] {
    if (process_ == nullptr || !running_) return;
    qCWarning(fetchLog, "the fetch process told nothing of the request for %d ms: killed", silence_.interval());
    // Its end, reported from the event loop, ends the run under way.
    process_->kill();
  });
}

FetchProcess::~FetchProcess() {
  *alive_ = false;
  if (process_ == nullptr) return;
  process_->disconnect(this);
  if (process_->state() != QProcess::NotRunning) {
    process_->closeWriteChannel();
    if (!process_->waitForFinished(kQuitWaitMs)) {
      process_->kill();
      process_->waitForFinished(kQuitWaitMs);
    }
  }
}

void FetchProcess::start(const QByteArray& url) {
  running_ = false;  // a get under way is dropped by the next one
  QString why;
  if (qsizetype(url.size()) > qsizetype(BrowserMessageReader::kMaxPayloadBytes)) {
    failRun(QStringLiteral("The address is longer than %1 bytes").arg(BrowserMessageReader::kMaxPayloadBytes));
    return;
  }
  if (!ensureProcess(why)) {
    failRun(why);
    return;
  }
  const QByteArray proxy = settings_.proxy.toUtf8();
  std::string message;
  if (proxy.isEmpty()) {
    message = encodeBrowserMessage({std::string(fetch_command::Proxy), {}});
  } else {
    message = encodeBrowserMessage(
        {std::string(fetch_command::Proxy), std::to_string(settings_.proxyPort) + ' ' + proxy.toStdString()});
  }
  message += encodeBrowserMessage({std::string(fetch_command::Timeout), std::to_string(settings_.timeOut)});
  message += encodeBrowserMessage({std::string(fetch_command::Limit), std::to_string(settings_.bodyLimit)});
  message += encodePayloadMessage(fetch_command::Get, viewOf(url));
  ++unanswered_;
  running_ = true;
  updateIdleEnd();
  updateSilence();
  send(message);
}

void FetchProcess::stop() {
  if (!std::exchange(running_, false)) return;
  updateSilence();
  send(encodeBrowserMessage({std::string(fetch_command::Abort), {}}));
  updateIdleEnd();
}

void FetchProcess::prepare() {
  QString why;
  if (!ensureProcess(why)) qCWarning(fetchLog, "%s", qUtf8Printable(why));
  updateIdleEnd();
}

void FetchProcess::setExpected(bool expected) {
  expected_ = expected;
  updateIdleEnd();
}

bool FetchProcess::ensureProcess(QString& why) {
  if (process_ != nullptr && !quitting_) return true;
  if (process_ != nullptr) {
    // Asked to end and not gone yet: it is not waited for, a new one starts.
    process_->disconnect(this);
    process_->kill();
    process_->waitForFinished(kQuitWaitMs);
    process_.reset();
  }
  if (program_.isEmpty() || !QFileInfo(program_).isExecutable()) {
    why = QStringLiteral("The fetch program %1 cannot be found")
              .arg(program_.isEmpty() ? QStringLiteral("sonarix-fetch") : program_);
    return false;
  }
  quitting_ = false;
  broken_ = false;
  killAfterQuit_.stop();
  unanswered_ = 0;
  reader_ = fetchReportReader();
  reports_.clear();
  process_ = std::make_unique<QProcess>();
  // Its log goes where the program's goes; its output is the reports.
  process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  QProcess* process = process_.get();
  connect(process, &QProcess::readyReadStandardOutput, this, &FetchProcess::readReports);
  connect(process, &QProcess::finished, this, [this, process](int code, QProcess::ExitStatus status) {
    const QString why = status == QProcess::CrashExit
                            ? QStringLiteral("The fetch program crashed")
                            : QStringLiteral("The fetch program ended (exit code %1)").arg(code);
    if (sending_) {
      QMetaObject::invokeMethod(this, [this, process, why] { processGone(process, why); }, Qt::QueuedConnection);
    } else {
      processGone(process, why);
    }
  });
  // A failed start may be reported inside start(): it is taken from the event loop.
  connect(
      process, &QProcess::errorOccurred, this,
      [this, process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart && process == process_.get())
          processGone(process, QStringLiteral("The fetch program could not be started: %1").arg(process->errorString()));
      },
      Qt::QueuedConnection);
  process_->start(program_, {});
  qCDebug(fetchLog, "fetch process started");
  return true;
}

void FetchProcess::send(const std::string& message) {
  if (process_ == nullptr) return;
  process_->write(message.data(), qint64(message.size()));
  // Written now, not at the next turn of the event loop, so that an abort takes
  // effect at once. What the wait reads or learns is taken from the event loop:
  // nothing may be told from inside get() or abort().
  sending_ = true;
  process_->waitForBytesWritten(kQuitWaitMs);
  sending_ = false;
  if (process_ != nullptr && process_->bytesAvailable() > 0)
    QMetaObject::invokeMethod(this, &FetchProcess::readReports, Qt::QueuedConnection);
}

void FetchProcess::readReports() {
  if (process_ == nullptr || broken_ || sending_) return;
  const QByteArray bytes = process_->readAllStandardOutput();
  for (BrowserMessage& report : reader_.append(viewOf(bytes))) reports_.push_back(std::move(report));
  if (reader_.isBroken()) {
    brokenProtocol("a malformed report");
    return;
  }
  takeReports();
}

void FetchProcess::takeReports() {
  const std::weak_ptr<bool> alive = alive_;
  while (!reports_.empty() && !broken_) {
    const BrowserMessage report = std::move(reports_.front());
    reports_.pop_front();
    bool endedRun = false;
    if (!take(report, endedRun)) return;
    // The ending is told before anything that follows it is taken: a handler of
    // it may start the next run.
    if (endedRun) {
      sink_.settled();
      if (alive.expired()) return;
    }
  }
  sink_.settled();  // may destroy this: nothing after this
}

bool FetchProcess::take(const BrowserMessage& report, bool& endedRun) {
  const bool ours = running_ && unanswered_ == 1;
  if (ours) updateSilence();  // heard of the run: the wait starts again
  if (report.verb == fetch_report::Data) {
    if (unanswered_ == 0) return brokenProtocol("a block of no request"), false;
    if (ours) sink_.bodyBlock(report.argument.data(), qsizetype(report.argument.size()));
  } else if (report.verb == fetch_report::Head) {
    const auto announced = decodeFetchNumber(report.argument);
    if (!announced || unanswered_ == 0) return brokenProtocol("a malformed head"), false;
    if (ours) sink_.bodyBegins(qint64(*announced));
  } else if (report.verb == fetch_report::End) {
    const auto end = decodeFetchEnd(report.argument);
    if (!end || unanswered_ == 0) return brokenProtocol("a malformed end"), false;
    --unanswered_;
    if (ours) {
      if (end->ending == FetchEnd::Ending::Dropped) return brokenProtocol("a request dropped unasked"), false;
      running_ = false;
      updateSilence();
      sink_.ended(*end);
      endedRun = true;
      updateIdleEnd();
    }
  } else if (report.verb == fetch_report::Waiting) {
    if (unanswered_ == 0 || !report.argument.empty()) return brokenProtocol("a malformed wait"), false;
  } else {
    return brokenProtocol("an unknown report"), false;
  }
  return true;
}

void FetchProcess::brokenProtocol(const char* what) {
  qCWarning(fetchLog, "the fetch process sent %s: killed", what);
  broken_ = true;
  reports_.clear();
  // Its end, reported from the event loop, ends the run under way.
  if (process_ != nullptr) process_->kill();
}

void FetchProcess::processGone(QProcess* process, const QString& why) {
  if (process != process_.get()) return;
  if (!quitting_) qCWarning(fetchLog, "%s", qUtf8Printable(why));
  // Deleted later: this runs inside one of the process object's own signals.
  process_.release()->deleteLater();
  killAfterQuit_.stop();
  quitting_ = false;
  unanswered_ = 0;
  reports_.clear();
  if (!running_) {
    updateIdleEnd();
    sink_.released();
    return;
  }
  failRun(why);
  sink_.settled();  // may destroy this: nothing after this
}

void FetchProcess::failRun(const QString& why) {
  running_ = false;
  updateSilence();
  FetchEnd end;
  end.ending = FetchEnd::Ending::Error;
  end.stage = FetchEnd::Stage::Connection;  // no connection could be made
  end.bodyStale = true;
  end.why = why.toStdString();
  sink_.ended(end);
  updateIdleEnd();
}

void FetchProcess::updateIdleEnd() {
  const bool needless = process_ != nullptr && !quitting_ && !running_ && !expected_ && settings_.idleRelease >= 0;
  if (!needless) {
    idleEnd_.stop();
  } else if (!idleEnd_.isActive()) {
    idleEnd_.start(settings_.idleRelease);
  }
}

void FetchProcess::updateSilence() {
  if (!running_ || settings_.timeOut <= 0) {
    silence_.stop();
    return;
  }
  // Twice the time-out, in which a healthy process tells of the run at least once.
  silence_.start(int(std::min<qint64>(qint64(settings_.timeOut) * 2, INT_MAX)));
}

void FetchProcess::endQuietly() {
  if (process_ == nullptr || quitting_) return;
  qCDebug(fetchLog, "fetch process not needed: its input closed");
  quitting_ = true;
  process_->closeWriteChannel();
  killAfterQuit_.start();
}

}  // namespace sonarix
