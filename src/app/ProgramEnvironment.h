#pragma once

#include <QString>

#include "BrowserClient.h"
#include "HttpClient.h"

namespace sonarix {

/// Holds what the program takes from the system it starts on.
struct ProgramEnvironment {
  /// Whether there is a notification area to live in; without one the main window is
  /// the program.
  bool trayAvailable = true;
  /// Holds the running executable's directory.
  QString programDir;
  /// Names where the result file goes when programDir is not writable.
  QString fallbackDir;
  /// Names the fetch program the searches run in.
  QString fetchProgram = HttpClient::fetchProgramPath();
  /// Names the browser program the results are shown in.
  QString browserProgram = BrowserClient::browserProgramPath();
  /// Holds the user's runtime folder ($XDG_RUNTIME_DIR), where the user's own search
  /// service has its socket; empty when there is none.
  QString runtimeDir{};

  /// Returns this process's environment: the executable's directory, the user's cache
  /// directory (the application's names must be set) and runtime folder, with the
  /// tray's presence as given (see TrayWatcher).
  static ProgramEnvironment ofThisProcess(bool trayAvailable);

  /// Returns the directory of the result file, the program's folder (chooseAppDir),
  /// with a trailing "/".
  QString resultDirectory() const;
};

}  // namespace sonarix
