#pragma once

#include <QString>

namespace sonarix {

/// Returns the path of the program's helper executable `name` (the fetch process, the
/// browser process): beside the program, as in the build tree, or in the
/// program's own library folder, where it is installed; empty when neither has
/// an executable of that name.
QString helperProgramPath(const QString& name);

}  // namespace sonarix
