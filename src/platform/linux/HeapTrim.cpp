#include "linux/HeapTrim.h"

// Any header of the C library defines __GLIBC__ where it is glibc.
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace sonarix {

void trimHeap() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace sonarix
