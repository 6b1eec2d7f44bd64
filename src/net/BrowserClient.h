#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include "BrowserProtocol.h"
#include "HelperProcess.h"

namespace sonarix {

/// Speaks to the browser process from the tray side: the results window, with the
/// browser engine, lives in a process of its own (the program "sonarix-browser"),
/// so that the tray program never loads the engine and no page can stop or keep
/// it. That process is started by prepare() (a search is likely) or at the first
/// page, and ended by release() (nothing needs it: see isInUse) or stop(). A
/// process that crashes or is killed takes nothing with it: the next page starts
/// a new one. The window shows itself sized 600 x 600 and centred.
class BrowserClient final : public QObject {
  Q_OBJECT

 public:
  /// The browser process is given this long to end when asked before it is killed.
  static constexpr int kQuitWaitMs = HelperProcess::kQuitWaitMs;

  /// Runs the browser process from the executable browserProgram (browserProgramPath()).
  explicit BrowserClient(QString browserProgram = browserProgramPath(), QObject* parent = nullptr);
  /// Ends the browser process as stop() does.
  ~BrowserClient() override;

  /// Returns the browser program installed with this program: beside the executable, or
  /// in the program's library folder; empty when there is none.
  static QString browserProgramPath();

  /// Loads the local file at path (a file-system path, not a URL) in the browser
  /// process, starting it if it does not run. Throws std::runtime_error when the
  /// file cannot be read or the browser program cannot be found. A page the
  /// browser then cannot open is told by failed.
  void navigate(const QString& path);

  /// Whether the window is visible (a minimised one counts), as last reported.
  bool isVisible() const { return visible_; }
  /// Whether the browser process is of use now: its window is visible, its
  /// page plays sound or a download the user accepted runs.
  bool isInUse() const { return inUse_; }

  /// Shows the window if it is hidden, sized and centred.
  void show();

  /// Hides the window as its close box does.
  void hide();

  /// Starts the browser process unless it runs, so that the next page is quick.
  void prepare();

  /// Sets the search service the pages link to: its origin ("http://host:port"; empty
  /// for none), the access key its requests carry (empty for none), and the Unix socket
  /// through which they are relayed (empty for TCP). The browser process hears of it
  /// over its pipe now, and so does each one started later; the key never goes through
  /// a command line, the environment or a log.
  void setService(const QString& origin, const QByteArray& key, const QString& socketPath);

  /// Asks the browser process to end without waiting and kills it if it has not gone
  /// kQuitWaitMs later; ended tells when it has gone.
  void release();

  /// Ends the browser process: asks it to, waits up to kQuitWaitMs, then kills it.
  void stop();

  /// Whether a browser process runs (or is starting, or ending).
  bool isRunning() const { return process_.isRunning(); }

  /// Returns its process id, 0 when none runs.
  qint64 processId() const { return process_.processId(); }

 Q_SIGNALS:
  /// The browser process reported something (for tests and the log).
  void reported(const sonarix::HelperMessage& report);
  /// Tells that isInUse changed.
  void inUseChanged(bool inUse);
  /// The browser process has ended, asked to or not.
  void ended();
  /// Tells of a page the browser could not open, or a browser program that could not be
  /// started: message is what the standard error report tells the user.
  void failed(const QString& message);

 private:
  void start();
  void send(std::string_view verb, const QString& argument = {});
  void sendService();
  void readReports();
  void carry(const HelperMessage& report);
  void processEnded(const HelperEnd& end);
  /// Sets the window's and the page's state, and tells a change of isInUse.
  void setState(bool visible, bool audible, bool downloading);

  HelperProcess process_;
  HelperMessageReader reader_;
  QString serviceOrigin_;
  QByteArray serviceKey_;
  QString serviceSocket_;
  bool visible_ = false;
  bool audible_ = false;
  bool downloading_ = false;
  bool inUse_ = false;
};

}  // namespace sonarix
