#include "linux/StackPages.h"

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>
#endif

namespace sonarix {

#if defined(__linux__)

namespace {

// What stays below the stack pointer: the red zone that a function may use
// without moving it, and the frames of the calls made from here on, madvise's
// among them.
constexpr std::uintptr_t kKeptBelowBytes = 16 * 1024;

// The lowest address of the main thread's stack mapping, 0 when none is found.
std::uintptr_t stackMappingStart() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.size() < 7 || line.compare(line.size() - 7, 7, "[stack]") != 0) continue;
    return std::stoull(line.substr(0, line.find('-')), nullptr, 16);
  }
  return 0;
}

}  // namespace

void releaseUnusedStack() {
  // Only the main thread runs on the mapping the kernel names [stack].
  if (gettid() != getpid()) return;
  const std::uintptr_t start = stackMappingStart();
  volatile char here = 0;
  const auto inUse = reinterpret_cast<std::uintptr_t>(&here);
  const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  if (start == 0 || inUse < start + kKeptBelowBytes + page) return;
  const std::uintptr_t end = (inUse - kKeptBelowBytes) & ~(page - 1);
  // The stack grows down: from the mapping's start up to a little below the
  // stack pointer nothing is in use.
  madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
}

#else

void releaseUnusedStack() {}

#endif

}  // namespace sonarix
