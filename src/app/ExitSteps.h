#pragma once

#include <QObject>

namespace sonarix {

class MainWindow;
class SearchController;
class SettingsKeeper;

/// Ends the program in either of its two ways. "Выход" saves the settings (a save that
/// fails is reported, and the user asked whether to quit without it), drops a
/// search still running, deletes the result file and closes the main window
/// for good. The session's end or SIGTERM takes the same steps without a
/// question, so that the program always ends; a save that fails is told on
/// standard error. Each closes the boxes still up and emits finished once the
/// steps are taken.
class ExitSteps final : public QObject {
  Q_OBJECT

 public:
  ExitSteps(MainWindow& window, SettingsKeeper& settings, SearchController& search,
            QObject* parent = nullptr);

  /// Whether an exit has gone past saving the settings.
  bool exitRequested() const { return exitRequested_; }

 public Q_SLOTS:
  /// Carries out "Выход" (the tray menu, a later start's Quit, the window's close
  /// without a notification area).
  void exitProgram();
  /// Ends the program at the session's end or on SIGTERM.
  void endProgram();

 Q_SIGNALS:
  /// The steps are taken and the main window is closed: the program ends.
  void finished();

 private:
  /// Saves the settings (on a failure, shows the report and asks whether to quit all
  /// the same), then takes the steps after it; exitRequested tells whether they were
  /// taken.
  void takeSteps();
  /// Abandons the search, deletes the result file and sets exitRequested.
  void finishSteps();
  /// Closes every box still up (a report, the question, a dialog) and the main
  /// window for good, and emits finished.
  void finish();

  MainWindow& window_;
  SettingsKeeper& settings_;
  SearchController& search_;
  bool exitRequested_ = false;
  /// Whether the failed save's report or question of "Выход" is up.
  bool askingToQuit_ = false;
};

}  // namespace sonarix
