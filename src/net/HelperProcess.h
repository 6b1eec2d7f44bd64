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

/// How a helper process ended.
struct HelperEnd {
  /// It had been asked to end (its input closed) or was killed for that.
  bool asked = false;
  /// False: the program could not be started; why tells the reason.
  bool started = true;
  bool crashed = false;
  int exitCode = 0;
  QString why;
};

/// The life of one of the tray program's helper programs (the fetch process,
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
  /// How long a process asked to end is given before it is killed.
  static constexpr int kQuitWaitMs = 2000;

  enum class Start {
    Running,  ///< one was running already
    Started,  ///< a new process was started
    Missing,  ///< the program is not there or not executable: nothing runs
  };

  /// program: the helper's executable. farewell: written before the input is
  /// closed whenever the process is asked to end (empty: the end of its input
  /// alone tells it). log: where its starts and quiet ends are logged.
  HelperProcess(QString program, const QLoggingCategory& log, QByteArray farewell = {});
  /// Ends the process as stop() does.
  ~HelperProcess() override;

  const QString& program() const { return program_; }

  Start start();

  /// Whether a process runs (or is starting, or ending).
  bool isRunning() const { return process_ != nullptr; }
  /// Its process id, 0 when none runs.
  qint64 processId() const;

  /// Queues bytes for its input; nothing when none runs.
  void write(std::string_view bytes);
  /// Writes bytes at once, waiting up to kQuitWaitMs for them to be taken.
  /// What the wait reads or learns (output, the end) is told from the event loop.
  void writeNow(std::string_view bytes);
  /// All of its output read so far.
  QByteArray readAll();
  void kill();

  /// Asks the process to end without waiting: the farewell, its input closed,
  /// killed if it has not gone kQuitWaitMs later.
  void endQuietly();
  /// Ends the process now: asks it to, waits up to kQuitWaitMs, then kills it.
  void stop();

 Q_SIGNALS:
  /// It wrote output.
  void readable();
  /// The process ended (or could not be started). A handler may destroy this.
  void ended(const sonarix::HelperEnd& end);

 private:
  /// The farewell, and its input closed.
  void askToEnd();
  /// Stops and forgets the process without telling its end.
  void waitForEnd(bool ask);
  void finish(QProcess* process, const HelperEnd& end);

  const QString program_;
  const QLoggingCategory& log_;
  const QByteArray farewell_;
  std::unique_ptr<QProcess> process_;
  QTimer killAfterQuit_;
  bool ending_ = false;   // asked to end, not gone yet
  bool writing_ = false;  // inside writeNow()
};

}  // namespace sonarix
