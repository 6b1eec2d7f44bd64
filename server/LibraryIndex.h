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

/// Holds a song of the library as the index keeps it.
struct LibrarySong {
  Song song;              // Credits hold the album or subtitle; the sheet may be empty.
  std::string lyrics;     // The lyrics come without chords.
  std::string audioType;  // "mp3", "flac", …; a songbook's song has none.
  std::string audioPath;
  double audioSeconds = 0;
  std::uint64_t audioBytes = 0;
};

/// Describes a file the index has seen.
struct KnownFile {
  std::int64_t id = 0;
  std::uint64_t signature = 0;
  bool readable = true;
};

/// Keeps the library's lasting index, an SQLite file of the files seen and their songs. Its
/// write-ahead log lets searches read the index as it was while a scan writes; one writer at a
/// time uses it.
class LibraryIndex final {
 public:
  /// Opens the index file, or makes it (anew when it is of another version or broken). Throws
  /// CatalogueError.
  explicit LibraryIndex(std::filesystem::path file);
  ~LibraryIndex();
  LibraryIndex(const LibraryIndex&) = delete;
  LibraryIndex& operator=(const LibraryIndex&) = delete;

  const std::filesystem::path& file() const { return file_; }

  /// Lists every file the index holds, by path.
  std::unordered_map<std::string, KnownFile> knownFiles();

  /// Begins one transaction of changes; searches see none of them before commit().
  void beginTransaction();
  /// Drops the file and its songs.
  void removeFile(std::int64_t id);
  /// Drops the songs of the file, keeping the file.
  void removeSongs(std::int64_t id);
  /// Puts the file (knownId: its id when the index has it, else 0) with these songs in place of
  /// what it had.
  void putFile(const std::string& path, std::int64_t knownId, std::uint64_t signature,
               bool readable, const std::vector<LibrarySong>& songs);
  /// Makes the changes seen by searches, which read them from the write-ahead log.
  void commit();
  /// Moves the committed changes from the log into the index file; runs after a scan, apart from
  /// it, so that the scan's end does not wait for it.
  void checkpoint();
  /// Drops the changes since beginTransaction().
  void rollback();

 private:
  struct Statements;

  void open();
  void exec(const char* sql, const char* what);

  std::filesystem::path file_;
  sqlite3* db_ = nullptr;
  std::unique_ptr<Statements> statements_;
  // Set while a transaction fills an empty index, whose search indexes commit() builds at once.
  bool bulk_ = false;
};

}  // namespace sonarix
