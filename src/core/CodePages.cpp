#include "CodePages.h"

#if defined(__linux__)
#include <sys/mman.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#endif

namespace sonarix {

#if defined(__linux__) && defined(MADV_PAGEOUT)

void releaseUnsharedCodePages() {
  // Every mapping of a file that the process does not write: the code and
  // read-only data of the executable and the libraries, and the data files
  // read through mmap (translations, fonts, the font and locale caches).
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    std::istringstream fields(line);
    std::string range, perms, offset, device, inode, path;
    fields >> range >> perms >> offset >> device >> inode;
    std::getline(fields >> std::ws, path);
    if (perms.size() < 2 || perms[1] == 'w' || path.empty() || path.front() != '/') continue;
    const auto dash = range.find('-');
    if (dash == std::string::npos) continue;
    const std::uintptr_t start = std::stoull(range.substr(0, dash), nullptr, 16);
    const std::uintptr_t end = std::stoull(range.substr(dash + 1), nullptr, 16);
    // The kernel skips pages another process maps too; an older kernel
    // refuses the advice, which leaves the pages as they were.
    madvise(reinterpret_cast<void*>(start), end - start, MADV_PAGEOUT);
  }
}

#else

void releaseUnsharedCodePages() {}

#endif

}  // namespace sonarix
