/*
 * Owns at most one QProcess and reports its life to the owner. Ends that are to be told pass
 * through finish(), while waitForEnd() disconnects the process first and so ends it silently.
 * ending_ marks a process that was asked to go, which start() replaces instead of reusing.
 * writing_ is set while writeNow() waits, and holds back signals that would otherwise reach the
 * owner inside its own call.
 */
#include "HelperProcess.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QPointer>
#include <QProcess>

#include <utility>

namespace sonarix {

HelperProcess::HelperProcess(QString program, const QLoggingCategory& log, QByteArray farewell)
    : program_(std::move(program)), log_(log), farewell_(std::move(farewell)) {
  killAfterQuit_.setSingleShot(true);
  killAfterQuit_.setInterval(kQuitWaitMs);
  connect(&killAfterQuit_, &QTimer::timeout, this, &HelperProcess::kill);
}

HelperProcess::~HelperProcess() {
  stop();
}

qint64 HelperProcess::processId() const {
  return process_ != nullptr ? process_->processId() : 0;
}

HelperProcess::Start HelperProcess::start() {
  if (process_ != nullptr && !ending_) return Start::Running;
  // A process asked to end that has not gone yet is not waited for: a new one starts.
  if (process_ != nullptr) waitForEnd(false);
  if (program_.isEmpty() || !QFileInfo(program_).isExecutable()) return Start::Missing;
  process_ = std::make_unique<QProcess>();
  // Its log goes where the program's goes; its output is for the owner.
  process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  QProcess* process = process_.get();
  // Connected before the process starts, so that no signal is missed.
  connect(process, &QProcess::readyReadStandardOutput, this, [this] {
    if (!writing_) Q_EMIT readable();
  });
  connect(process, &QProcess::finished, this,
          [this, process](int code, QProcess::ExitStatus status) {
            HelperEnd end;
            end.crashed = status == QProcess::CrashExit;
            end.exitCode = code;
            if (!writing_) {
              finish(process, end);
              return;
            }
            // The end came inside writeNow(), so it is told from the event loop. By then the
            // process may have been replaced and deleted, which the QPointer shows as null and
            // finish() ignores.
            QMetaObject::invokeMethod(
                this, [this, watched = QPointer<QProcess>(process), end] { finish(watched, end); },
                Qt::QueuedConnection);
          });
  // A failed start may be reported inside QProcess::start(): it is taken from the event loop.
  connect(
      process, &QProcess::errorOccurred, this,
      [this, watched = QPointer<QProcess>(process)](QProcess::ProcessError error) {
        // Other errors are left out because a crash is also reported by finished, and its end
        // would be told twice.
        if (error != QProcess::FailedToStart || watched == nullptr) return;
        HelperEnd end;
        end.started = false;
        end.why = watched->errorString();
        finish(watched, end);
      },
      Qt::QueuedConnection);
  process_->start(program_, {});
  qCDebug(log_, "%s started", qUtf8Printable(QFileInfo(program_).fileName()));
  return Start::Started;
}

void HelperProcess::write(std::string_view bytes) {
  if (process_ != nullptr && !bytes.empty()) process_->write(bytes.data(), qint64(bytes.size()));
}

void HelperProcess::writeNow(std::string_view bytes) {
  if (process_ == nullptr) return;
  write(bytes);
  writing_ = true;
  process_->waitForBytesWritten(kQuitWaitMs);
  writing_ = false;
  // Output that arrived during the wait had its signal held back, so readable is queued to make
  // the owner fetch it.
  if (process_ != nullptr && process_->bytesAvailable() > 0)
    QMetaObject::invokeMethod(this, &HelperProcess::readable, Qt::QueuedConnection);
}

QByteArray HelperProcess::readAll() {
  return process_ != nullptr ? process_->readAllStandardOutput() : QByteArray();
}

void HelperProcess::kill() {
  if (process_ != nullptr) process_->kill();
}

void HelperProcess::endQuietly() {
  // A second call changes nothing, so it cannot put off the kill.
  if (process_ == nullptr || ending_) return;
  qCDebug(log_, "%s asked to end", qUtf8Printable(QFileInfo(program_).fileName()));
  ending_ = true;
  askToEnd();
  killAfterQuit_.start();
}

void HelperProcess::askToEnd() {
  write(std::string_view(farewell_.constData(), std::size_t(farewell_.size())));
  // QProcess closes the channel only after the bytes queued before it are written, so the farewell
  // is not lost.
  process_->closeWriteChannel();
}

void HelperProcess::stop() {
  if (process_ != nullptr) waitForEnd(true);
}

// Blocks the caller. With ask the process has kQuitWaitMs to go and as long again after the kill,
// so about 4000 ms at worst; without ask, for one already asked, it is killed at once.
void HelperProcess::waitForEnd(bool ask) {
  killAfterQuit_.stop();
  process_->disconnect(this);
  if (process_->state() != QProcess::NotRunning) {
    if (ask) askToEnd();
    if (!ask || !process_->waitForFinished(kQuitWaitMs)) {
      process_->kill();
      process_->waitForFinished(kQuitWaitMs);
    }
  }
  process_.reset();
  ending_ = false;
}

void HelperProcess::finish(QProcess* process, const HelperEnd& end) {
  // A queued end may belong to a process that was replaced meanwhile; it must not end the new one.
  if (process == nullptr || process != process_.get()) return;
  HelperEnd told = end;
  // Taken before ending_ is reset, and true also when the timer had to kill the process.
  told.asked = ending_;
  // Deletes the process later, since this runs inside one of the process object's own
  // signals.
  process_.release()->deleteLater();
  killAfterQuit_.stop();
  // With process_ empty and ending_ false before the signal, a handler may call start() at once.
  ending_ = false;
  Q_EMIT ended(told);  // may destroy this, so nothing comes after it
}

}  // namespace sonarix
