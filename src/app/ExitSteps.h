#pragma once

#include <QObject>

namespace sonarix {

class MainWindow;
class SearchController;
class SettingsKeeper;

/// The two ways the program ends. "Выход" saves the settings (a save that
/// fails is reported, and the user asked whether to quit without it), drops a
/// search still running, deletes the result file and closes the main window
/// for good. The session's end or SIGTERM takes the same steps without a
/// question, so that the program always ends; a save that fails is told on
/// standard error. Each emits finished once the steps are taken.
class ExitSteps final : public QObject {
  Q_OBJECT

 public:
  ExitSteps(MainWindow& window, SettingsKeeper& settings, SearchController& search,
            QObject* parent = nullptr);

  /// True once an exit has gone past saving the settings.
  bool exitRequested() const { return exitRequested_; }

 public Q_SLOTS:
  /// "Выход" (the tray menu, a later start's Quit, the window's close without
  /// a notification area).
  void exitProgram();
  /// The session's end or SIGTERM.
  void endProgram();

 Q_SIGNALS:
  /// The steps are taken and the main window is closed: the program ends.
  void finished();

 private:
  /// Saving (on a failure, the report and the question whether to quit all the
  /// same), then the steps after it; exitRequested tells whether they were taken.
  void takeSteps();
  /// Abandoning the search, deleting the result file, exitRequested.
  void finishSteps();
  /// The main window closed for good, finished.
  void finish();

  MainWindow& window_;
  SettingsKeeper& settings_;
  SearchController& search_;
  bool exitRequested_ = false;
  /// The failed save's report or question of "Выход" is up.
  bool askingToQuit_ = false;
};

}  // namespace sonarix
