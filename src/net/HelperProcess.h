#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <string_view>

class QLoggingCategory;
class QProcess;

namespace sonarix {

/// Tells how a helper process ended.
struct HelperEnd {
  /// Whether it had been asked to end (its input closed) or was killed for that.
  bool asked = false;
  /// Whether the program started; when it could not, why tells the reason.
  bool started = true;
  bool crashed = false;
  int exitCode = 0;
  QString why;
};

/// Runs one of the tray program's helper programs (the fetch process,
/// the browser process) as a child process: its standard input and output are
/// the pipe to it, its standard error goes where the program's goes. At most one
/// runs: start() starts it unless it runs, and replaces one that is still ending
/// after it was asked to. It ends when asked; a process asked to end gets
/// kQuitWaitMs to go before it is killed. Every end of a started process is told once, from the
/// event loop or the process's own signals, never from inside a call made here;
/// an end waited for by stop() or a replacement is not told.
class HelperProcess final : public QObject {
  Q_OBJECT

 public:
  /// A process asked to end is given this long before it is killed.
  static constexpr int kQuitWaitMs = 2000;

  enum class Start {
    Running,  ///< one was running already
    Started,  ///< a new process was started
    Missing,  ///< the program is not there or not executable: nothing runs
  };

  /// Runs the helper's executable program. farewell is written before the input is
  /// closed whenever the process is asked to end (when it is empty, the end of its input
  /// alone tells it); log receives its starts and quiet ends.
  HelperProcess(QString program, const QLoggingCategory& log, QByteArray farewell = {});
  /// Ends the process as stop() does.
  ~HelperProcess() override;

  const QString& program() const { return program_; }

  Start start();

  /// Whether a process runs (or is starting, or ending).
  bool isRunning() const { return process_ != nullptr; }
  /// Returns its process id, 0 when none runs.
  qint64 processId() const;

  /// Queues bytes for its input; does nothing when none runs.
  void write(std::string_view bytes);
  /// Writes bytes at once, waiting up to kQuitWaitMs for them to be taken.
  /// What the wait reads or learns (output, the end) is told from the event loop.
  void writeNow(std::string_view bytes);
  /// Returns all of its output that has arrived and was not read before.
  QByteArray readAll();
  void kill();

  /// Asks the process to end without waiting: writes the farewell, closes its input, and
  /// kills it if it has not gone kQuitWaitMs later.
  void endQuietly();
  /// Ends the process now: asks it to, waits up to kQuitWaitMs, then kills it.
  void stop();

 Q_SIGNALS:
  /// It wrote output.
  void readable();
  /// The process ended (or could not be started). A handler may destroy this.
  void ended(const sonarix::HelperEnd& end);

 private:
  /// Writes the farewell and closes its input.
  void askToEnd();
  /// Stops and forgets the process without telling its end.
  void waitForEnd(bool ask);
  void finish(QProcess* process, const HelperEnd& end);

  const QString program_;
  const QLoggingCategory& log_;
  const QByteArray farewell_;
  std::unique_ptr<QProcess> process_;
  QTimer killAfterQuit_;
  bool ending_ = false;   // the process was asked to end and has not gone yet
  bool writing_ = false;  // is true inside writeNow()
};

}  // namespace sonarix
