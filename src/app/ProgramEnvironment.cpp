#include "ProgramEnvironment.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <QSystemTrayIcon>

#include "AppDirectory.h"

namespace sonarix {

ProgramEnvironment ProgramEnvironment::ofThisProcess() {
  ProgramEnvironment environment;
  environment.trayAvailable = QSystemTrayIcon::isSystemTrayAvailable();
  environment.programDir = QCoreApplication::applicationDirPath();
  environment.fallbackDir = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
  return environment;
}

MainEnvironment ProgramEnvironment::mainEnvironment() const {
  return {trayAvailable, chooseAppDir(programDir, fallbackDir)};
}

}  // namespace sonarix
