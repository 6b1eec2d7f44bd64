/*
 * Forwards each call of the interface to the free function of the same name.
 */
#include "MemoryRelease.h"

#include "linux/CodePages.h"
#include "linux/HeapTrim.h"
#include "linux/StackPages.h"

namespace sonarix {

namespace {

class SystemMemoryRelease final : public MemoryRelease {
 public:
  // The qualified name is needed: a plain trimHeap() would find this member and call itself
  // without end.
  void trimHeap() override { sonarix::trimHeap(); }
  void releaseUnsharedCodePages() override { sonarix::releaseUnsharedCodePages(); }
  void releaseDataFilePages() override { sonarix::releaseDataFilePages(); }
  void releaseUnusedStack() override { sonarix::releaseUnusedStack(); }
};

}  // namespace

std::unique_ptr<MemoryRelease> systemMemoryRelease() {
  return std::make_unique<SystemMemoryRelease>();
}

}  // namespace sonarix
