#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Song.h"

struct sqlite3;

namespace sonarix {

/// A song of the library as the index keeps it.
struct LibrarySong {
  Song song;              // title, singer, credits (album or subtitle), key, sheet (may be empty)
  std::string lyrics;     // without chords
  std::string audioType;  // "mp3", "flac", …; empty for a songbook's song
  std::string audioPath;
  double audioSeconds = 0;
  std::uint64_t audioBytes = 0;
};

/// A file the index has seen.
struct KnownFile {
  std::int64_t id = 0;
  std::uint64_t signature = 0;
  bool readable = true;
};

/// The library's lasting index: an SQLite file (write-ahead log, so that searches read the
/// index as it was while a scan writes) of the files seen and their songs. One writer.
class LibraryIndex final {
 public:
  /// Opens the index file, or makes it (again, when it is of another version or broken).
  /// Throws CatalogueError.
  explicit LibraryIndex(std::filesystem::path file);
  ~LibraryIndex();
  LibraryIndex(const LibraryIndex&) = delete;
  LibraryIndex& operator=(const LibraryIndex&) = delete;

  const std::filesystem::path& file() const { return file_; }

  /// Every file the index holds, by path.
  std::unordered_map<std::string, KnownFile> knownFiles();

  /// One transaction of changes; nothing is seen by searches before Commit.
  void beginTransaction();
  /// Drops the file and its songs.
  void removeFile(std::int64_t id);
  /// Drops the songs of the file, keeping the file.
  void removeSongs(std::int64_t id);
  /// Puts the file (known: its id, else 0) with these songs in place of what it had.
  void putFile(const std::string& path, std::int64_t knownId, std::uint64_t signature, bool readable,
               const std::vector<LibrarySong>& songs);
  /// Makes the changes seen by searches (they read them from the write-ahead log).
  void commit();
  /// Moves the committed changes from the log into the index file: after a scan, apart
  /// from it, so that a scan's end is not held up by it.
  void checkpoint();
  /// Drops the changes since Begin.
  void rollback();

 private:
  struct Statements;

  void open();
  void exec(const char* sql, const char* what);

  std::filesystem::path file_;
  sqlite3* db_ = nullptr;
  std::unique_ptr<Statements> statements_;
  bool bulk_ = false;  // the transaction fills an empty index: the search indexes are built at Commit
};

}  // namespace sonarix
