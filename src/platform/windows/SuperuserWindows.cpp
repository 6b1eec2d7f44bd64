// Windows has no root: an administrator's process is not told apart here.
#include "Superuser.h"

namespace sonarix {

bool runsAsSuperuser() {
  return false;
}

}  // namespace sonarix
