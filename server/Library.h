#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "Catalogue.h"
#include "LibraryIndex.h"
#include "LibraryScanner.h"
#include "LibraryWatcher.h"

namespace sonarix {

/// Serves the user's library: it keeps the lasting index and its catalogue for the searches, and
/// one thread scans at the start, on rescan() (SIGHUP) and on the changes the file system
/// reports, while searches go on against the index as it was.
class Library final {
 public:
  using Log = LibraryScanner::Log;
  using Progress = LibraryScanner::Progress;

  /// Opens the index file, or makes it; throws CatalogueError when it cannot.
  Library(LibraryFolders folders, const std::filesystem::path& indexFile, Log log,
          Progress progress = {});
  ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  const Catalogue& catalogue() const { return *catalogue_; }

  /// Starts the scanning thread, which scans now and then after every change; at each scan's end,
  /// before its summary is logged, it calls scanned on that thread, when it is set.
  void start(std::function<void(const ScanSummary&)> scanned = {});
  /// Asks for a scan now (SIGHUP).
  void rescan();
  /// Ends the scanning thread; a scan under way stops first, without writing.
  void stop();

  /// Waits until this many scans have ended since start(), at most the time given, and returns
  /// the summary of the last one.
  std::optional<ScanSummary> waitForScans(std::size_t count, std::chrono::milliseconds timeout);

  /// Counts the scans that have ended since start().
  std::size_t scanCount();

  /// Sets how long the change notifications must be quiet before a scan starts.
  static constexpr std::chrono::milliseconds kSettle{500};

 private:
  void run();

  LibraryIndex index_;
  std::unique_ptr<Catalogue> catalogue_;
  LibraryScanner scanner_;
  LibraryWatcher watcher_;
  Log log_;
  std::function<void(const ScanSummary&)> onScanned_;
  std::thread thread_;

  std::mutex mutex_;
  std::condition_variable scanned_;
  std::size_t scans_ = 0;
  ScanSummary last_;
};

/// Returns where the index lives: $XDG_CACHE_HOME/sonarix-server/library.sqlite, else
/// ~/.cache/….
std::filesystem::path defaultIndexFile();

}  // namespace sonarix
