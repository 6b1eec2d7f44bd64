#pragma once

namespace sonarix {

/// Whether this process runs as the superuser (an effective user id of 0, root);
/// false where the system has no such user (Windows).
bool runsAsSuperuser();

}  // namespace sonarix
