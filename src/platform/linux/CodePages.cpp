#include "linux/CodePages.h"

#if defined(__linux__)
#include <sys/mman.h>

#include <cstdint>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>
#endif

namespace sonarix {

#if defined(__linux__) && defined(MADV_PAGEOUT)

namespace {

// Describes one mapping of a file, as /proc/self/smaps does.
struct FileMapping {
  std::uintptr_t start = 0;
  std::uintptr_t end = 0;
  std::string perms;  // reads as "r-xp": read, write, execute, shared or private
  std::string path;
  long anonymousKib = 0;  // counts the written pages of a private mapping, which the file lacks
};

// Returns the mappings of files (paths, not [heap] and the like) of this process.
std::vector<FileMapping> fileMappings() {
  std::vector<FileMapping> mappings;
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  bool inFile = false;
  while (std::getline(smaps, line)) {
    const auto dash = line.find('-');
    const auto space = line.find(' ');
    if (dash != std::string::npos && space != std::string::npos && dash < space) {
      std::istringstream fields(line);
      std::string range, perms, offset, device, inode, path;
      fields >> range >> perms >> offset >> device >> inode;
      std::getline(fields >> std::ws, path);
      inFile = !path.empty() && path.front() == '/' && perms.size() == 4;
      if (!inFile) continue;
      FileMapping mapping;
      mapping.start = std::stoull(range.substr(0, dash), nullptr, 16);
      mapping.end = std::stoull(range.substr(dash + 1), nullptr, 16);
      mapping.perms = perms;
      mapping.path = path;
      mappings.push_back(std::move(mapping));
    } else if (inFile && line.rfind("Anonymous:", 0) == 0) {
      mappings.back().anonymousKib = std::stol(line.substr(10));
    }
  }
  return mappings;
}

void advise(const FileMapping& mapping, int advice) {
  // An older kernel refuses advice it does not know, which leaves the pages
  // as they were.
  madvise(reinterpret_cast<void*>(mapping.start), mapping.end - mapping.start, advice);
}

}  // namespace

void releaseUnsharedCodePages() {
  // Pages out every mapping of a file that the process does not write: the code and
  // read-only data of the executable and the libraries, and the data files read through
  // mmap (translations, fonts, the font and locale caches). The kernel skips pages
  // another process maps too.
  for (const FileMapping& mapping : fileMappings())
    if (mapping.perms[1] != 'w') advise(mapping, MADV_PAGEOUT);
}

void releaseDataFilePages() {
  const std::vector<FileMapping> mappings = fileMappings();
  std::set<std::string> code;
  for (const FileMapping& mapping : mappings)
    if (mapping.perms[2] == 'x') code.insert(mapping.path);
  // Lets go of the process's hold on the data files read through mmap, whose pages
  // another process (a panel, any program that draws text) may hold too; a page touched
  // again comes back from the page cache as the file's. Only pages that are the file's
  // own go: the mapping is shared, or private and never written.
  for (const FileMapping& mapping : mappings) {
    if (mapping.perms[1] == 'w' || code.count(mapping.path) != 0) continue;
    if (mapping.perms[3] == 's' || mapping.anonymousKib == 0) advise(mapping, MADV_DONTNEED);
  }
}

#else

void releaseUnsharedCodePages() {}
void releaseDataFilePages() {}

#endif

}  // namespace sonarix
