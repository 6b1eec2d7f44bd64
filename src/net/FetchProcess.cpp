/*
 * Passes one request at a time to the fetch process and hands its reports to the sink. Each get
 * raises unanswered_ and each end report lowers it, which is how reports of a dropped run are told
 * from those of the run under way. Reports go from the pipe into a queue and are taken one by one.
 * Silence and a broken protocol only kill the process; processGone() then ends the run. The sink
 * may destroy this object in settled(), so nothing of it is touched afterwards unless it is known
 * to be alive.
 */
#include "FetchProcess.h"

#include <QFile>
#include <QLoggingCategory>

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
  // Borrows the bytes: the array must outlive the view and stay unchanged meanwhile.
  return std::string_view(bytes.constData(), std::size_t(bytes.size()));
}

}  // namespace

// Keeps references to settings and sink, so both must outlive this object. The settings are read
// anew by each start().
FetchProcess::FetchProcess(QString program, const HttpSettings& settings, TransferSink& sink)
    : settings_(settings),
      sink_(sink),
      process_(std::move(program), fetchLog()),
      reader_(fetchReportReader()) {
  connect(&process_, &HelperProcess::readable, this, &FetchProcess::readReports);
  connect(&process_, &HelperProcess::ended, this, &FetchProcess::processGone);
  silence_.setSingleShot(true);
  connect(&silence_, &QTimer::timeout, this, [this] {
    if (!process_.isRunning() || !running_) return;
    qCWarning(fetchLog, "the fetch process told nothing of the request for %d ms: killed",
              silence_.interval());
    // Its end, reported from the event loop, ends the run under way.
    process_.kill();
  });
}

FetchProcess::~FetchProcess() {
  *alive_ = false;
}

void FetchProcess::start(const QByteArray& url) {
  running_ = false;  // a get under way is dropped by the next one
  QString why;
  const QByteArray socket = QFile::encodeName(settings_.serviceSocket);
  for (const auto& [bytes, what] : {std::pair{&url, "address"}, std::pair{&socket, "socket path"},
                                    std::pair{&settings_.serviceKey, "access key"}}) {
    // Checked before the process is started, so a value that cannot be framed fails the run
    // without one. A value of exactly kMaxPayloadBytes still passes.
    if (qsizetype(bytes->size()) > qsizetype(HelperMessageReader::kMaxPayloadBytes)) {
      failRun(QStringLiteral("The %1 is longer than %2 bytes")
                  .arg(QLatin1String(what))
                  .arg(HelperMessageReader::kMaxPayloadBytes));
      return;
    }
  }
  if (!ensureProcess(why)) {
    failRun(why);
    return;
  }
  // The settings go ahead of every get, so that a process kept from an earlier run learns of
  // changes. A missing proxy is sent as an empty argument for the same reason. Otherwise the port
  // comes first: port 3128 and host "proxy" give "3128 proxy".
  const QByteArray proxy = settings_.proxy.toUtf8();
  std::string message;
  if (proxy.isEmpty()) {
    message = encodeHelperMessage({std::string(fetch_command::kProxy), {}});
  } else {
    message =
        encodeHelperMessage({std::string(fetch_command::kProxy),
                             std::to_string(settings_.proxyPort) + ' ' + proxy.toStdString()});
  }
  message += encodeHelperMessage(
      {std::string(fetch_command::kTimeout), std::to_string(settings_.timeOut)});
  message += encodeHelperMessage(
      {std::string(fetch_command::kLimit), std::to_string(settings_.bodyLimit)});
  message += encodePayloadMessage(fetch_command::kSocket, viewOf(socket));
  message += encodePayloadMessage(fetch_command::kKey, viewOf(settings_.serviceKey));
  message += encodePayloadMessage(fetch_command::kGet, viewOf(url));
  // A run dropped by this one gets no abort, but its end is still owed: the count then goes from 1
  // to 2, and take() ignores reports until it is back at 1.
  ++unanswered_;
  running_ = true;
  updateSilence();
  send(message);
}

void FetchProcess::stop() {
  // Leaves unanswered_ as it is, because the process still answers the aborted get with an end.
  // take() counts that end and tells the sink nothing.
  if (!std::exchange(running_, false)) return;
  updateSilence();
  send(encodeHelperMessage({std::string(fetch_command::kAbort), {}}));
}

void FetchProcess::prepare() {
  QString why;
  // A failure is only logged here, as there is no run to end; start() tries again and tells the
  // sink.
  if (!ensureProcess(why)) qCWarning(fetchLog, "%s", qUtf8Printable(why));
}

void FetchProcess::release() {
  if (!running_) process_.endQuietly();
}

bool FetchProcess::ensureProcess(QString& why) {
  switch (process_.start()) {
    case HelperProcess::Start::Running:
      return true;
    case HelperProcess::Start::Missing:
      why = QStringLiteral("The fetch program %1 cannot be found")
                .arg(process_.program().isEmpty() ? QStringLiteral("sonarix-fetch")
                                                  : process_.program());
      return false;
    case HelperProcess::Start::Started:
      break;
  }
  // A new process owes no answers. These are reset here as well as in processGone(), since the end
  // of a replaced process is not told.
  broken_ = false;
  unanswered_ = 0;
  reader_ = fetchReportReader();
  reports_.clear();
  return true;
}

void FetchProcess::send(const std::string& message) {
  // Writes now, not at the next turn of the event loop, so that an abort takes
  // effect at once; nothing may be told from inside get() or abort().
  process_.writeNow(message);
}

void FetchProcess::readReports() {
  if (!process_.isRunning() || broken_) return;
  const QByteArray bytes = process_.readAll();
  for (HelperMessage& report : reader_.append(viewOf(bytes))) reports_.push_back(std::move(report));
  // Reports that came in the same read as the malformed bytes are dropped with the queue, not
  // taken.
  if (reader_.isBroken()) {
    brokenProtocol("a malformed report");
    return;
  }
  takeReports();
}

void FetchProcess::takeReports() {
  // The weak pointer expires when this object and its alive_ member go, which a sink handler may
  // bring about. It is a local, so it can be asked even then.
  const std::weak_ptr<bool> alive = alive_;
  while (!reports_.empty() && !broken_) {
    // Moved out of the queue first, because a handler may start a run on a new process, which
    // clears the queue.
    const HelperMessage report = std::move(reports_.front());
    reports_.pop_front();
    bool endedRun = false;
    // No settled() on this way out: the killed process's end comes through processGone(), which
    // tells it.
    if (!take(report, endedRun)) return;
    // The ending is told before anything that follows it is taken: a handler of
    // it may start the next run.
    if (endedRun) {
      sink_.settled();
      if (alive.expired()) return;
    }
  }
  sink_.settled();  // may destroy this, so nothing comes after it
}

bool FetchProcess::take(const HelperMessage& report, bool& endedRun) {
  // With one run dropped and another started, unanswered_ is 2 and reports belong to the old run.
  // Its end makes the count 1, and from the next report on they are ours. After stop() running_ is
  // false, so nothing is.
  const bool ours = running_ && unanswered_ == 1;
  if (ours) updateSilence();  // heard of the run: the wait starts again
  if (report.verb == fetch_report::kData) {
    if (unanswered_ == 0) return brokenProtocol("a block of no request"), false;
    if (ours) sink_.bodyBlock(report.argument.data(), qsizetype(report.argument.size()));
  } else if (report.verb == fetch_report::kHead) {
    const auto announced = decodeFetchNumber(report.argument);
    if (!announced || unanswered_ == 0) return brokenProtocol("a malformed head"), false;
    if (ours) sink_.bodyBegins(qint64(*announced));
  } else if (report.verb == fetch_report::kEnd) {
    const auto end = decodeFetchEnd(report.argument);
    if (!end || unanswered_ == 0) return brokenProtocol("a malformed end"), false;
    --unanswered_;
    if (ours) {
      // Only a get that was aborted or overtaken may end as dropped, and for those ours is false.
      if (end->ending == FetchEnd::Ending::Dropped)
        return brokenProtocol("a request dropped unasked"), false;
      // Cleared before the sink is told, because its handler may call start(): that sets running_
      // again and raises the count from 0 to 1, which clearing afterwards would undo.
      running_ = false;
      updateSilence();
      sink_.ended(*end);
      endedRun = true;
    }
  } else if (report.verb == fetch_report::kWaiting) {
    // Has no effect but the restart of the silence timer above, which keeps a slow answer from
    // being taken for a hung process.
    if (unanswered_ == 0 || !report.argument.empty())
      return brokenProtocol("a malformed wait"), false;
  } else {
    return brokenProtocol("an unknown report"), false;
  }
  return true;
}

void FetchProcess::brokenProtocol(const char* what) {
  qCWarning(fetchLog, "the fetch process sent %s: killed", what);
  // Stays set until ensureProcess() starts a new process, so output the killed one left in the
  // pipe is not read.
  broken_ = true;
  reports_.clear();
  // Its end, reported from the event loop, ends the run under way.
  process_.kill();
}

void FetchProcess::processGone(const HelperEnd& end) {
  const QString why =
      !end.started  ? QStringLiteral("The fetch program could not be started: %1").arg(end.why)
      : end.crashed ? QStringLiteral("The fetch program crashed")
                    : QStringLiteral("The fetch program ended (exit code %1)").arg(end.exitCode);
  if (!end.asked) qCWarning(fetchLog, "%s", qUtf8Printable(why));
  unanswered_ = 0;
  reports_.clear();
  // With no run to end, the sink learns only that the process has gone.
  if (!running_) {
    sink_.released();
    return;
  }
  failRun(why);
  sink_.settled();  // may destroy this, so nothing comes after it
}

// Ends the run with an error made up on this side. running_ falls first, so that the sink's
// handler may start another run. settled() is left to the caller: processGone() calls it, start()
// does not.
void FetchProcess::failRun(const QString& why) {
  running_ = false;
  updateSilence();
  FetchEnd end;
  end.ending = FetchEnd::Ending::Error;
  end.stage = FetchEnd::Stage::Connection;  // no connection could be made
  end.bodyStale = true;
  end.why = why.toStdString();
  sink_.ended(end);
}

void FetchProcess::updateSilence() {
  if (!running_ || settings_.timeOut <= 0) {
    silence_.stop();
    return;
  }
  // Waits twice the time-out, in which a healthy process tells of the run at least once.
  silence_.start(int(std::min<qint64>(qint64(settings_.timeOut) * 2, INT_MAX)));
}

}  // namespace sonarix
