#pragma once

#include <QString>

#include "HttpClient.h"

namespace sonarix {

/// What the main window takes from its surroundings when it is created.
struct MainEnvironment {
  /// A notification area to live in; without one the window is the program.
  bool trayAvailable = true;
  /// The directory of the result file (the program's folder), with a trailing "/".
  QString appDir;
  /// The fetch program the searches run in (HttpClient::fetchProgramPath()).
  QString fetchProgram = HttpClient::fetchProgramPath();
};

}  // namespace sonarix
