#pragma once

#include <QString>

namespace sonarix {

/// What the main window takes from its surroundings when it is created.
struct MainEnvironment {
  /// A notification area to live in; without one the window is the program.
  bool trayAvailable = true;
  /// The running executable's directory.
  QString programDir;
  /// Where the result file goes when programDir is not writable.
  QString fallbackDir;

  /// This process's: the executable's directory and the user's cache
  /// directory (the application's names must be set), with the tray's presence
  /// as given (see TrayWatcher).
  static MainEnvironment ofThisProcess(bool trayAvailable);
};

}  // namespace sonarix
