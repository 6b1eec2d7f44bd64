#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "SearchRequest.h"
#include "Song.h"

namespace sonarix {

/// A database failure of the catalogue.
class CatalogueError final : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// One song found by a search, best first.
struct SongMatch {
  int id = 0;
  std::string title;
  std::string singer;
  std::string credits;
  std::string key;
  /// Length and size of the song's audio file (SongTone).
  double audioSeconds = 0;
  std::size_t audioBytes = 0;
  /// The kind of its audio: "wav" for the tone made from the sheet, "mp3", "flac", "ogg",
  /// "opus", "m4a" for a file of the library; empty: no audio.
  std::string audioType = "wav";
  /// Whether it has a chord sheet.
  bool hasSheet = true;
  /// For a search in the lyrics: the lines around the match, found words between
  /// the bytes kMatchBegin and kMatchEnd; empty otherwise.
  std::string excerpt;
};

/// Marks that open and close a found word in SongMatch::excerpt.
inline constexpr char kMatchBegin = '\x01';
inline constexpr char kMatchEnd = '\x02';

/// Where a song's audio comes from.
struct AudioSource {
  /// As SongMatch::audioType.
  std::string type;
  /// The library's file; empty for the tone made from the sheet.
  std::string path;
  double seconds = 0;
  std::size_t bytes = 0;
};

/// The songs, in an SQLite database with an FTS5 index of titles, singers and lyrics: the
/// demo catalogue in memory, or a library's index file. Safe to search from many threads:
/// each search takes a connection of its own from a pool, every connection holding a
/// read-only copy of the in-memory database, or reading the index file (which a scan
/// changes meanwhile: a search sees the index as it was when the search began).
class Catalogue final {
 public:
  /// Builds the database; throws CatalogueError.
  explicit Catalogue(const std::vector<Song>& songs);
  /// Reads the index file of a library (LibraryIndex makes it); throws CatalogueError.
  explicit Catalogue(const std::filesystem::path& indexFile);
  ~Catalogue();
  Catalogue(const Catalogue&) = delete;
  Catalogue& operator=(const Catalogue&) = delete;

  /// Songs whose field holds every term as a word prefix (terms in UTF-8), best
  /// (bm25) first, at most limit of them. No terms: no songs. Throws CatalogueError.
  std::vector<SongMatch> search(SearchField field, const std::vector<std::string>& terms,
                                std::size_t limit) const;

  /// The song with this number, if there is one. Throws CatalogueError.
  std::optional<Song> findSong(int id) const;

  /// The audio of the song with this number, if it has any. Throws CatalogueError.
  std::optional<AudioSource> findAudio(int id) const;

  /// Every song's number, title, singer and credits, in catalogue order, at most limit of them.
  std::vector<SongMatch> allSongs(std::size_t limit = SIZE_MAX) const;

  /// How many songs there are.
  std::size_t size() const;

  /// Whether the songs are a library's, not the demo catalogue.
  bool isLibrary() const { return !indexFile_.empty(); }

  /// The songs that have audio (listing), and that have a sheet, when one of both is asked for.
  std::vector<SongMatch> search(SearchField field, const std::vector<std::string>& terms, std::size_t limit,
                                SearchListing listing) const;

 private:
  class Connection;
  class Lease;

  std::unique_ptr<Connection> openConnection() const;

  std::size_t size_ = 0;
  std::filesystem::path indexFile_;
  std::vector<unsigned char> image_;  // the serialized database every connection copies
  mutable std::mutex poolMutex_;
  mutable std::vector<std::unique_ptr<Connection>> idle_;
};

}  // namespace sonarix
