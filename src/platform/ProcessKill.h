#pragma once

#include <QtGlobal>

namespace sonarix {

/// Ends the process pid at once, without letting it do anything first (SIGKILL):
/// for a helper of the program's own that no longer answers. Does nothing where
/// the system has no such signal (Windows).
void killProcess(qint64 pid);

}  // namespace sonarix
