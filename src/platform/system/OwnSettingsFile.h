#pragma once

#include <QString>
#include <QStringView>

namespace sonarix {

/// Returns the file the program's settings are kept in for this user when they
/// are a file of the program's own, which its store then reads, checks and
/// writes itself: the INI file organisation/application.conf in the user's
/// configuration folder ($XDG_CONFIG_HOME, ~/.config when unset), where
/// QSettings' native format keeps them. Returns an empty string where the
/// system keeps them (the registry, macOS's preferences), through QSettings.
QString ownSettingsFile(QStringView organisation, QStringView application);

}  // namespace sonarix
