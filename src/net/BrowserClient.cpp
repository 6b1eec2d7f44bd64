/*
 * Puts the tray program's wishes into messages on the browser process's input, and keeps what the
 * process reports as three flags from which its use is derived. navigate(), show() and prepare()
 * start a process when none runs; hide() writes only to one that is there. A new process gets a
 * fresh reader, cleared flags and the service before any other message. Reports return through
 * readReports() and carry(), and setState() is the one place where the flags change and
 * inUseChanged is emitted.
 */
#include "BrowserClient.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <stdexcept>
#include <string>

#include "HelperProgram.h"

namespace sonarix {
namespace {

Q_LOGGING_CATEGORY(resultsLog, "sonarix.results")

const QString kBrowserProgramName = QStringLiteral("sonarix-browser");

}  // namespace

// The farewell is an encoded quit message, which HelperProcess writes before it closes the input,
// so release() and stop() both end the browser by the protocol and need no message of their own.
BrowserClient::BrowserClient(QString browserProgram, QObject* parent)
    : QObject(parent),
      process_(std::move(browserProgram), resultsLog(),
               QByteArray::fromStdString(
                   encodeHelperMessage({std::string(browser_command::kQuit), {}}))) {
  connect(&process_, &HelperProcess::readable, this, &BrowserClient::readReports);
  connect(&process_, &HelperProcess::ended, this, &BrowserClient::processEnded);
}

// May still emit inUseChanged(false), through stop(), to whoever is connected when this is
// destroyed.
BrowserClient::~BrowserClient() {
  stop();
}

QString BrowserClient::browserProgramPath() {
  return helperProgramPath(kBrowserProgramName);
}

// Checks the file before start(), so that a wrong path throws without starting a process. The path
// is sent in absolute form, which makes it independent of the working directory of the process
// that opens it.
void BrowserClient::navigate(const QString& path) {
  const QFileInfo file(path);
  if (!file.isFile() || !file.isReadable()) {
    throw std::runtime_error(
        QStringLiteral("Не удалось открыть страницу результатов: %1").arg(path).toStdString());
  }
  start();
  qCDebug(resultsLog, "navigate %s", qUtf8Printable(file.absoluteFilePath()));
  send(browser_command::kNavigate, file.absoluteFilePath());
}

void BrowserClient::show() {
  start();
  // The browser shows a hidden window only: a visible one is left as it is.
  send(browser_command::kShow);
  // Counts the window as visible without waiting for the kShown report, so isInUse() is true as
  // soon as this returns. The report then finds nothing to change and inUseChanged is not emitted
  // twice.
  setState(true, audible_, downloading_);
}

// Leaves the flags alone: visible_ falls when the kHidden report comes.
void BrowserClient::hide() {
  send(browser_command::kHide);
}

void BrowserClient::prepare() {
  try {
    start();
  } catch (...) {
    // A browser program that cannot be started is told at the page it is for.
  }
}

void BrowserClient::setService(const QString& origin, const QByteArray& key,
                               const QString& socketPath) {
  // Stored even when no process runs, since start() sends the stored values to each new process.
  serviceOrigin_ = origin;
  serviceKey_ = key;
  serviceSocket_ = socketPath;
  if (process_.isRunning()) sendService();
}

void BrowserClient::sendService() {
  const QByteArray service = serviceOrigin_.toUtf8() + ' ' + QFile::encodeName(serviceSocket_);
  process_.write(encodePayloadMessage(
      browser_command::kKey,
      std::string_view(serviceKey_.constData(), std::size_t(serviceKey_.size()))));
  process_.write(
      encodePayloadMessage(browser_command::kService,
                           std::string_view(service.constData(), std::size_t(service.size()))));
}

void BrowserClient::release() {
  process_.endQuietly();
}

void BrowserClient::start() {
  switch (process_.start()) {
    case HelperProcess::Start::Running:
      return;
    case HelperProcess::Start::Missing:
      throw std::runtime_error(
          QStringLiteral("Не найдена программа просмотра результатов %1: переустановите программу")
              .arg(process_.program().isEmpty() ? kBrowserProgramName : process_.program())
              .toStdString());
    case HelperProcess::Start::Started:
      break;
  }
  // Reached only for a new process. Half a message left by the one before must not be joined to
  // the new output, and its flags must go too: HelperProcess does not tell the end of a process it
  // replaces, so processEnded() has not cleared them.
  reader_ = HelperMessageReader();
  setState(false, false, false);
  // Sends the service ahead of any page: the commands wait in the pipe until the engine
  // is up.
  if (!serviceOrigin_.isEmpty()) sendService();
}

void BrowserClient::send(std::string_view verb, const QString& argument) {
  process_.write(encodeHelperMessage({std::string(verb), argument.toStdString()}));
}

void BrowserClient::readReports() {
  if (!process_.isRunning()) return;
  const QByteArray bytes = process_.readAll();
  for (const HelperMessage& report :
       reader_.append(std::string_view(bytes.constData(), std::size_t(bytes.size()))))
    carry(report);
  if (reader_.isBroken()) {
    qCWarning(resultsLog, "the browser process broke the protocol: ended");
    process_.kill();
  }
}

// Each state report changes one flag and passes the other two on as they are. The argument "1"
// means on and anything else off. Verbs not handled here still reach reported.
void BrowserClient::carry(const HelperMessage& report) {
  if (report.verb == browser_report::kShown) {
    setState(true, audible_, downloading_);
  } else if (report.verb == browser_report::kHidden) {
    setState(false, audible_, downloading_);
  } else if (report.verb == browser_report::kAudible) {
    setState(visible_, report.argument == "1", downloading_);
  } else if (report.verb == browser_report::kDownloading) {
    setState(visible_, audible_, report.argument == "1");
  } else if (report.verb == browser_report::kFailed) {
    Q_EMIT failed(QStringLiteral("Не удалось открыть страницу результатов: %1")
                      .arg(QString::fromStdString(report.argument)));
  }
  Q_EMIT reported(report);
}

void BrowserClient::processEnded(const HelperEnd& end) {
  if (!end.asked)
    qCWarning(resultsLog, "the browser process ended by itself (exit code %d)", end.exitCode);
  // Cleared before ended is emitted, so that its handlers find isInUse() false. A process that
  // never started is told by both ended and failed, in that order.
  setState(false, false, false);
  Q_EMIT ended();
  if (end.started) return;
  Q_EMIT failed(
      QStringLiteral("Не удалось запустить программу просмотра результатов: %1").arg(end.why));
}

void BrowserClient::setState(bool visible, bool audible, bool downloading) {
  visible_ = visible;
  audible_ = audible;
  downloading_ = downloading;
  const bool inUse = visible || audible || downloading;
  // Compares the combined value, not the single flags: hiding a window whose page still plays
  // sound goes from (true, true, false) to (false, true, false), stays in use and emits nothing.
  if (inUse == inUse_) return;
  inUse_ = inUse;
  Q_EMIT inUseChanged(inUse);
}

void BrowserClient::stop() {
  process_.stop();
  // HelperProcess::stop() tells no end, so processEnded() does not run and the flags are cleared
  // here.
  setState(false, false, false);
}

}  // namespace sonarix
