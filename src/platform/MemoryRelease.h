#pragma once

#include <memory>

namespace sonarix {

/// Gives back what the system lets a long-lived program return of its memory once it
/// has let go of a large part of what it held: it puts the idle policy's calls to the
/// system behind one interface, so that its tests see what it gave back when.
class MemoryRelease {
 public:
  virtual ~MemoryRelease() = default;

  /// Gives back the free memory at the top and in the holes of the heap (trimHeap).
  virtual void trimHeap() = 0;
  /// Gives back the pages of loaded code and read-only files no other process maps
  /// (releaseUnsharedCodePages).
  virtual void releaseUnsharedCodePages() = 0;
  /// Lets go of the process's hold on the pages of the data files it reads through
  /// mmap (releaseDataFilePages).
  virtual void releaseDataFilePages() = 0;
  /// The pages of the main thread's stack below the part in use now
  /// (releaseUnusedStack).
  virtual void releaseUnusedStack() = 0;
};

/// Returns this system's release: each call does what the function of its name does,
/// nothing where the system cannot.
std::unique_ptr<MemoryRelease> systemMemoryRelease();

/// Has the heap grow by what is asked of it and no more, so that its top holds
/// no touched spare pages once the windows are gone; does nothing where the
/// system cannot. main() calls it first, before much is allocated.
void keepHeapTight();

}  // namespace sonarix
