// Windows keeps the settings in the registry and macOS in its preferences: the
// program has no settings file of its own there.
#include "OwnSettingsFile.h"

namespace sonarix {

QString ownSettingsFile(QStringView, QStringView) {
  return QString();
}

}  // namespace sonarix
