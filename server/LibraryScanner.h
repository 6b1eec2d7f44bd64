#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace sonarix {

class LibraryIndex;

/// Names the user's folders of audio files (with lyrics files beside them) and of ChordPro
/// songbooks.
struct LibraryFolders {
  std::vector<std::filesystem::path> music;
  std::vector<std::filesystem::path> songbooks;

  bool empty() const { return music.empty() && songbooks.empty(); }
  bool operator==(const LibraryFolders&) const = default;
};

/// Counts what one scan did.
struct ScanSummary {
  std::size_t files = 0;  // Counts the audio and songbook files found.
  std::size_t added = 0;
  std::size_t changed = 0;
  std::size_t removed = 0;
  std::size_t unreadable = 0;  // Counts the files found unreadable; each is logged once.
  std::size_t songs = 0;       // Counts the songs read from the added and changed files.
  double seconds = 0;
  bool saved = true;       // False when the index could not be written and stays as it was.
  bool cancelled = false;  // True when the scan stopped before its end; the index stays.
};

/// Tells whether a file name has an extension of ChordPro (.cho, .chordpro, .chopro, .crd, .pro).
bool isChordProFile(std::string_view fileName);

/// Writes a scan's summary as the one line that is logged.
std::string describeScan(const ScanSummary& summary);

/// Brings the index up to date with the folders: reads new and changed files (tags on several
/// threads, the index written in one transaction as they come) and drops the ones gone. A
/// folder that cannot be read keeps its songs in the index as they were; a file that cannot be
/// read is logged once and kept out; symbolic links are followed, loops are not.
class LibraryScanner final {
 public:
  using Log = std::function<void(std::string_view)>;
  /// Receives the live line of progress ("" when the scan ends); an empty one shows none.
  using Progress = std::function<void(std::string_view)>;

  LibraryScanner(LibraryIndex& index, LibraryFolders folders, Log log, Progress progress = {},
                 int threads = 0);

  ScanSummary scan();

  /// Makes a scan under way stop soon without writing anything, as the service stops; any thread
  /// may call it.
  void cancel() { cancelled_ = true; }

  /// Lists every folder the last scan read, for the change notifications.
  const std::vector<std::string>& directories() const { return directories_; }

 private:
  struct Found;
  struct Result;
  struct WalkState;

  void walk(std::vector<Found>& found, std::vector<std::string>& keptPrefixes);
  void readFolder(const std::string& dir, bool music, WalkState& state, std::vector<Found>& found,
                  std::vector<std::pair<std::string, std::pair<dev_t, ino_t>>>& subfolders);
  Result readSongs(const Found& file) const;
  void logOnce(const std::string& key, const std::string& line);

  LibraryIndex& index_;
  LibraryFolders folders_;
  Log log_;
  Progress progress_;
  int threads_;
  std::vector<std::string> directories_;
  std::set<std::string> logged_;
  std::atomic<bool> cancelled_{false};
};

}  // namespace sonarix
