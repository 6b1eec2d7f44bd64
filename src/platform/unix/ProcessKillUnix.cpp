/*
 * Ends a process with SIGKILL, which it cannot catch or ignore; whether that worked is not
 * reported.
 */
#include <signal.h>

#include "ProcessKill.h"

namespace sonarix {

void killProcess(qint64 pid) {
  ::kill(pid_t(pid), SIGKILL);
}

}  // namespace sonarix
