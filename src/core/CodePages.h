#pragma once

namespace sonarix {

/// Hands back to the system the pages of loaded program code (text and
/// read-only data of the executable and every library) that no other process
/// maps: the kernel reclaims them as it would under memory pressure, and a
/// page needed again is read back when it is touched. Pages another process
/// maps too stay as they are. For a long-lived program that has just let go
/// of a part it rarely uses; does nothing where the system cannot.
void releaseUnsharedCodePages();

}  // namespace sonarix
