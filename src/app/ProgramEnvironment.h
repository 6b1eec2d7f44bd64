#pragma once

#include <QString>

#include "BrowserClient.h"
#include "HttpClient.h"

namespace sonarix {

/// What the program takes from the system it starts on.
struct ProgramEnvironment {
  /// A notification area to live in; without one the main window is the program.
  bool trayAvailable = true;
  /// The running executable's directory.
  QString programDir;
  /// Where the result file goes when programDir is not writable.
  QString fallbackDir;
  /// The fetch program the searches run in.
  QString fetchProgram = HttpClient::fetchProgramPath();
  /// The browser program the results are shown in.
  QString browserProgram = BrowserClient::browserProgramPath();
  /// The user's runtime folder ($XDG_RUNTIME_DIR), where the user's own search
  /// service has its socket; empty when there is none.
  QString runtimeDir;

  /// This process's: the executable's directory, the user's cache directory
  /// (the application's names must be set) and runtime folder, with the tray's
  /// presence as given (see TrayWatcher).
  static ProgramEnvironment ofThisProcess(bool trayAvailable);

  /// The directory of the result file, the program's folder (chooseAppDir),
  /// with a trailing "/".
  QString resultDirectory() const;
};

}  // namespace sonarix
