#pragma once

#include <QString>

#include "MainEnvironment.h"

namespace sonarix {

/// What the program takes from the system it starts on.
struct ProgramEnvironment {
  /// A notification area to live in; without one the main window is the program.
  bool trayAvailable = true;
  /// The running executable's directory.
  QString programDir;
  /// Where the result file goes when programDir is not writable.
  QString fallbackDir;

  /// This process's: the executable's directory and the user's cache
  /// directory (the application's names must be set), with the tray's presence
  /// as given (see TrayWatcher).
  static ProgramEnvironment ofThisProcess(bool trayAvailable);

  /// The main window's: the program's folder chosen (chooseAppDir).
  MainEnvironment mainEnvironment() const;
};

}  // namespace sonarix
