#pragma once

namespace sonarix {

/// Hands back to the system the pages of loaded program code (text and
/// read-only data of the executable and every library) that no other process
/// maps: the kernel reclaims them as it would under memory pressure, and a
/// page needed again is read back when it is touched. Pages another process
/// maps too stay as they are. A long-lived program calls it when it has just let
/// go of a part it rarely uses. Does nothing where the system cannot.
void releaseUnsharedCodePages();

/// Lets go of this process's hold on the pages of the data files it reads
/// through mmap and runs no code from (the font and locale caches, fonts,
/// translations), whether other processes map them or not: they stay in the
/// system's page cache while anyone uses them, and a page touched again is
/// mapped back from it (or read from the file). Pages the process wrote stay.
/// A long-lived program calls it when it has just let go of what drew its windows.
/// Does nothing where the system cannot.
void releaseDataFilePages();

}  // namespace sonarix
