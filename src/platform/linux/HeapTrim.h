#pragma once

namespace sonarix {

/// Gives the free memory at the top and in the holes of the heap back to the
/// system (glibc's malloc_trim), with the chunks the calling thread's cache of
/// freed memory held; does nothing where the C library cannot. The program
/// calls it when a large part of its memory has just been freed.
void trimHeap();

/// Has the heap grow by what is asked of it and no more (glibc's M_TOP_PAD,
/// 128 KiB unless told), so that its top holds no touched spare pages once the
/// windows are gone; does nothing where the C library cannot. For the start of
/// a long-lived program, before it allocates much.
void keepHeapTight();

}  // namespace sonarix
