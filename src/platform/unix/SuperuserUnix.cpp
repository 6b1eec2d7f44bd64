/*
 * Goes by the effective user id, so a set-user-ID root program counts as well.
 */
#include <unistd.h>

#include "Superuser.h"

namespace sonarix {

bool runsAsSuperuser() {
  return ::geteuid() == 0;
}

}  // namespace sonarix
