#pragma once

#include <QString>

namespace sonarix {

/// What the main window takes from its surroundings when it is created.
struct MainEnvironment {
  /// A notification area to live in; without one the window is the program.
  bool trayAvailable = true;
  /// The directory of the result file (the program's folder), with a trailing "/".
  QString appDir;
};

}  // namespace sonarix
