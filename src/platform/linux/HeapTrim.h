#pragma once

namespace sonarix {

/// Gives the free memory at the top and in the holes of the heap back to the
/// system (glibc's malloc_trim); does nothing where the C library cannot.
/// The program calls it when a large part of its memory has just been freed.
void trimHeap();

}  // namespace sonarix
