#include "ProgramEnvironment.h"

#include <QCoreApplication>
#include <QStandardPaths>

#include "AppDirectory.h"

namespace sonarix {

ProgramEnvironment ProgramEnvironment::ofThisProcess(bool trayAvailable) {
  ProgramEnvironment environment;
  environment.trayAvailable = trayAvailable;
  environment.programDir = QCoreApplication::applicationDirPath();
  environment.fallbackDir = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
  environment.runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
  return environment;
}

QString ProgramEnvironment::resultDirectory() const {
  return chooseAppDir(programDir, fallbackDir);
}

}  // namespace sonarix
