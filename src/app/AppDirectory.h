#pragma once

#include <QString>

namespace sonarix {

/// Returns the directory the result file lives in (appDir): programDir when a file can
/// be created there, else fallbackDir, created the user's alone when missing (an
/// installed program's directory is not the user's to write in), with a trailing "/".
QString chooseAppDir(const QString& programDir, const QString& fallbackDir);

}  // namespace sonarix
