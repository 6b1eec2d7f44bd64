// Windows has no SIGKILL: a process that does not answer is left as it is.
#include "ProcessKill.h"

namespace sonarix {

void killProcess(qint64) {}

}  // namespace sonarix
