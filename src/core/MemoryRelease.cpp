/*
 * Implements the MemoryRelease interface by forwarding to free functions.
 */
#include "MemoryRelease.h"

#include "CodePages.h"
#include "HeapTrim.h"

namespace sonarix {

namespace {

class SystemMemoryRelease final : public MemoryRelease {
 public:
  // The qualifier matters: a bare trimHeap() would find this member first and call itself without
  // end.
  void trimHeap() override { sonarix::trimHeap(); }
  void releaseUnsharedCodePages() override { sonarix::releaseUnsharedCodePages(); }
  void releaseDataFilePages() override { sonarix::releaseDataFilePages(); }
};

}  // namespace

std::unique_ptr<MemoryRelease> systemMemoryRelease() {
  return std::make_unique<SystemMemoryRelease>();
}

}  // namespace sonarix
