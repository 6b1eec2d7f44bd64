#include "Library.h"

#include <malloc.h>

#include "XdgFolders.h"

namespace sonarix {

Library::Library(LibraryFolders folders, const std::filesystem::path& indexFile, Log log, Progress progress)
    : index_(indexFile),
      catalogue_(std::make_unique<Catalogue>(indexFile)),
      scanner_(index_, std::move(folders), log, std::move(progress)),
      watcher_(log),
      log_(std::move(log)) {}

Library::~Library() { Stop(); }

void Library::Start() {
  if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
}

void Library::Rescan() { watcher_.Wake(); }

void Library::Stop() {
  scanner_.Cancel();
  watcher_.Stop();
  if (thread_.joinable()) thread_.join();
}

std::optional<ScanSummary> Library::WaitForScans(std::size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  if (!scanned_.wait_for(lock, timeout, [&] { return scans_ >= count; })) return std::nullopt;
  return last_;
}

std::size_t Library::ScanCount() {
  const std::lock_guard lock(mutex_);
  return scans_;
}

void Library::Run() {
  do {
    const ScanSummary summary = scanner_.Scan();
    if (log_) log_(DescribeScan(summary));
    try {
      index_.Checkpoint();
    } catch (const std::exception&) {
      // The log stays; the next scan tries again.
    }
    // A big scan's buffers are freed by now; give their pages back rather than keep them idle.
    malloc_trim(0);
    watcher_.Watch(scanner_.Directories());
    {
      const std::lock_guard lock(mutex_);
      ++scans_;
      last_ = summary;
    }
    scanned_.notify_all();
  } while (watcher_.WaitForChange(Settle));
}

std::filesystem::path DefaultIndexFile() {
  std::filesystem::path cache = xdgFolder("XDG_CACHE_HOME", ".cache");
  if (cache.empty()) cache = std::filesystem::temp_directory_path();
  return cache / "sonarix-server" / "library.sqlite";
}

}  // namespace sonarix
