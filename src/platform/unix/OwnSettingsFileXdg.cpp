/*
 * Joins the parts under the user's configuration folder, so "a" and "b" give ~/.config/a/b.conf by
 * default; nothing is created or checked.
 */
#include <QStandardPaths>

#include "OwnSettingsFile.h"

namespace sonarix {

QString ownSettingsFile(QStringView organisation, QStringView application) {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u'/' +
         organisation.toString() + u'/' + application.toString() + QStringLiteral(".conf");
}

}  // namespace sonarix
