#pragma once

#include <cstddef>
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
  /// For a search in the lyrics: the lines around the match, found words between
  /// the bytes MatchBegin and MatchEnd; empty otherwise.
  std::string excerpt;
};

/// Marks that open and close a found word in SongMatch::excerpt.
inline constexpr char MatchBegin = '\x01';
inline constexpr char MatchEnd = '\x02';

/// The songs, in an in-memory SQLite database with an FTS5 index of titles, singers and
/// lyrics. Safe to search from many threads: each search takes a connection of its own
/// from a pool, every connection holding a read-only copy of the database.
class Catalogue final {
 public:
  /// Builds the database; throws CatalogueError.
  explicit Catalogue(const std::vector<Song>& songs);
  ~Catalogue();
  Catalogue(const Catalogue&) = delete;
  Catalogue& operator=(const Catalogue&) = delete;

  /// Songs whose field holds every term as a word prefix (terms in UTF-8), best
  /// (bm25) first, at most limit of them. No terms: no songs. Throws CatalogueError.
  std::vector<SongMatch> Search(SearchField field, const std::vector<std::string>& terms,
                                std::size_t limit) const;

  /// The song with this number, if there is one. Throws CatalogueError.
  std::optional<Song> FindSong(int id) const;

  /// Every song's number, title, singer and credits, in catalogue order.
  std::vector<SongMatch> AllSongs() const;

  /// How many songs there are.
  std::size_t Size() const { return size_; }

 private:
  class Connection;
  class Lease;

  std::unique_ptr<Connection> OpenConnection() const;

  std::size_t size_ = 0;
  std::vector<unsigned char> image_;  // the serialized database every connection copies
  mutable std::mutex poolMutex_;
  mutable std::vector<std::unique_ptr<Connection>> idle_;
};

}  // namespace sonarix
