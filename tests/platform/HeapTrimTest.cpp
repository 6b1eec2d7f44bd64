#include <gtest/gtest.h>

#include "linux/HeapTrim.h"

#if defined(__GLIBC__) && defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>
#endif

namespace sonarix {
namespace {

#if defined(__GLIBC__) && defined(__linux__)

constexpr std::size_t kBlockBytes = 64 * 1024;  // below glibc's mmap threshold: from the heap
constexpr std::size_t kIslandSizes = 64;        // every size the thread's cache keeps
constexpr std::size_t kIslandsPerSize = 7;      // as many as it keeps of each

std::uintptr_t pageSize() {
  return static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
}

// The resident pages between two addresses; a page the heap no longer maps is
// not resident.
std::size_t residentPages(std::uintptr_t from, std::uintptr_t to) {
  const std::uintptr_t page = pageSize();
  std::size_t count = 0;
  for (std::uintptr_t at = from & ~(page - 1); at < to; at += page) {
    unsigned char resident = 0;
    if (mincore(reinterpret_cast<void*>(at), page, &resident) == 0) count += resident & 1;
  }
  return count;
}

// Heap memory written, then freed as a window's is: large blocks with small
// pieces between them, the pieces of every size the thread's cache of freed
// chunks keeps, freed last. Trimmed, its pages go back to the system, those
// of the small pieces too.
TEST(HeapTrim, AFreedHeapGoesBackWithTheSmallPiecesFreedLast) {
  keepHeapTight();
  std::vector<void*> blocks;
  std::vector<void*> pieces;
  for (std::size_t size = 0; size < kIslandSizes; ++size) {
    for (std::size_t copy = 0; copy < kIslandsPerSize; ++copy) {
      blocks.push_back(std::malloc(kBlockBytes));
      pieces.push_back(std::malloc(24 + 16 * size));
      std::fill_n(static_cast<char*>(blocks.back()), kBlockBytes, 'x');
      std::fill_n(static_cast<char*>(pieces.back()), 24 + 16 * size, 'y');
    }
  }
  // A block after the last piece keeps the region off the heap's top.
  void* const keeper = std::malloc(kBlockBytes);
  *static_cast<volatile char*>(keeper) = 'k';
  const auto [low, high] = std::minmax_element(blocks.begin(), blocks.end());
  const auto from = reinterpret_cast<std::uintptr_t>(*low);
  const auto to = reinterpret_cast<std::uintptr_t>(*high) + kBlockBytes;
  ASSERT_GT(residentPages(from, to), (to - from) / pageSize() / 2) << "the memory was not written";

  for (void* block : blocks) std::free(block);
  for (void* piece : pieces) std::free(piece);
  trimHeap();
  EXPECT_LT(residentPages(from, to), kIslandSizes) << "of " << (to - from) / pageSize() << " pages";
  std::free(keeper);
}

#endif

}  // namespace
}  // namespace sonarix
