#include "linux/HeapTrim.h"

// Any header of the C library defines __GLIBC__ where it is glibc.
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>

#include <array>
#include <cstddef>
#include <thread>
#endif

namespace sonarix {

#if defined(__GLIBC__)

namespace {

// glibc's cache of freed chunks per thread (its tcache): up to kCachedPerSize
// chunks of each of kCachedSizes sizes, 16 bytes apart from the smallest up
// to 1032 bytes, kept for the thread's next allocations of that size.
constexpr std::size_t kCachedSizes = 64;
constexpr std::size_t kCachedPerSize = 7;
constexpr std::size_t kSmallestCached = 24;
constexpr std::size_t kCachedSizeStep = 16;

// malloc_trim leaves the chunks of the calling thread's cache where they are:
// after a large release they lie scattered over the heap, and each holds a page
// that would otherwise go back. Taken out of the cache and freed on a thread of
// their own, whose end hands its cache back to the heap, they are free chunks
// like the others.
void emptyThreadCache() {
  std::array<void*, kCachedSizes * kCachedPerSize> taken{};
  std::size_t next = 0;
  for (std::size_t size = 0; size < kCachedSizes; ++size)
    for (std::size_t copy = 0; copy < kCachedPerSize; ++copy)
      taken[next++] = std::malloc(kSmallestCached + size * kCachedSizeStep);
  std::thread([&taken] {
    for (void* chunk : taken) std::free(chunk);
  }).join();
}

}  // namespace

void trimHeap() {
  emptyThreadCache();
  malloc_trim(0);
}

void keepHeapTight() {
  mallopt(M_TOP_PAD, 0);
}

#else

void trimHeap() {}
void keepHeapTight() {}

#endif

}  // namespace sonarix
