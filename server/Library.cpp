#include "Library.h"

#include <malloc.h>

#include "XdgFolders.h"

namespace sonarix {

Library::Library(LibraryFolders folders, const std::filesystem::path& indexFile, Log log,
                 Progress progress)
    : index_(indexFile),
      catalogue_(std::make_unique<Catalogue>(indexFile)),
      scanner_(index_, std::move(folders), log, std::move(progress)),
      watcher_(log),
      log_(std::move(log)) {}

Library::~Library() {
  stop();
}

void Library::start(std::function<void(const ScanSummary&)> scanned) {
  if (thread_.joinable()) return;
  onScanned_ = std::move(scanned);
  thread_ = std::thread([this] { run(); });
}

void Library::rescan() {
  watcher_.wake();
}

void Library::stop() {
  scanner_.cancel();
  watcher_.stop();
  if (thread_.joinable()) thread_.join();
}

std::optional<ScanSummary> Library::waitForScans(std::size_t count,
                                                 std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  if (!scanned_.wait_for(lock, timeout, [&] { return scans_ >= count; })) return std::nullopt;
  return last_;
}

std::size_t Library::scanCount() {
  const std::lock_guard lock(mutex_);
  return scans_;
}

void Library::run() {
  do {
    const ScanSummary summary = scanner_.scan();
    // What follows the scan is settled before its line is logged.
    if (onScanned_) onScanned_(summary);
    if (log_) log_(describeScan(summary));
    try {
      index_.checkpoint();
    } catch (const std::exception&) {
      // The log stays, and the next scan tries again.
    }
    // A big scan's buffers are freed by now; give their pages back rather than keep them idle.
    malloc_trim(0);
    watcher_.watch(scanner_.directories());
    {
      const std::lock_guard lock(mutex_);
      ++scans_;
      last_ = summary;
    }
    scanned_.notify_all();
  } while (watcher_.waitForChange(kSettle));
}

std::filesystem::path defaultIndexFile() {
  std::filesystem::path cache = xdgFolder("XDG_CACHE_HOME", ".cache");
  if (cache.empty()) cache = std::filesystem::temp_directory_path();
  return cache / "sonarix-server" / "library.sqlite";
}

}  // namespace sonarix
