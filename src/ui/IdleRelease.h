#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

class QEvent;

namespace sonarix {

class MainWindow;
class BrowserClient;

/// Tells when the windows' widgets may go: once the main window (idle), the
/// results window and every watched dialog have all been hidden for kDelayMs
/// and something is left to let go (the main window's controls, a dialog).
/// One single-shot timer, armed by the hide that leaves nothing shown and
/// stopped by the next showing: nothing runs while the program is idle.
class IdleRelease final : public QObject {
  Q_OBJECT

 public:
  /// As long as the results window's browser process stays once unneeded.
  static constexpr int kDelayMs = 20000;

  IdleRelease(MainWindow& mainWindow, BrowserClient& resultsWindow, QObject* parent = nullptr);

  /// A dialog just made: its showings count, and while it exists it is
  /// something to let go.
  void watch(QWidget& dialog);

  /// Whether the time runs.
  bool isPending() const { return timer_.isActive(); }
  /// For tests: how long everything must stay hidden.
  void setDelay(int ms) { timer_.setInterval(ms); }

 Q_SIGNALS:
  /// Everything has been hidden for the delay, and no message box is up: the
  /// widgets may go now.
  void due();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  /// Starts the time when nothing is shown and something could go, stops it otherwise.
  void update();
  bool anythingShown() const;
  bool anythingToRelease() const;
  void expire();

  MainWindow& mainWindow_;
  BrowserClient& resultsWindow_;
  QList<QPointer<QWidget>> dialogs_;
  QTimer timer_;
};

}  // namespace sonarix
