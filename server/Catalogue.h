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

/// Reports a database failure of the catalogue.
class CatalogueError final : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Describes one song that a search found; a search lists them best first.
struct SongMatch {
  int id = 0;
  std::string title;
  std::string singer;
  std::string credits;
  std::string key;
  /// These give the length and the size of the song's audio file (see songTone()).
  double audioSeconds = 0;
  std::size_t audioBytes = 0;
  /// Names the kind of its audio: "wav" for the tone made from the sheet, "mp3", "flac", "ogg",
  /// "opus" or "m4a" for a file of the library; it is empty when the song has no audio.
  std::string audioType = "wav";
  /// Tells whether the song has a chord sheet.
  bool hasSheet = true;
  /// Holds, for a search in the lyrics, the lines around the match with the found words between
  /// the bytes kMatchBegin and kMatchEnd; it is empty for the other searches.
  std::string excerpt;
};

/// These bytes open and close a found word in SongMatch::excerpt.
inline constexpr char kMatchBegin = '\x01';
inline constexpr char kMatchEnd = '\x02';

/// Tells where a song's audio comes from.
struct AudioSource {
  /// Names the kind of audio as SongMatch::audioType does.
  std::string type;
  /// Gives the library's file; it is empty for the tone made from the sheet.
  std::string path;
  double seconds = 0;
  std::size_t bytes = 0;
};

/// Holds the songs in an SQLite database with an FTS5 index of titles, singers and lyrics: the
/// demo catalogue in memory, or a library's index file. Many threads may search at once: each
/// search takes a connection of its own from a pool, and every connection holds a read-only copy
/// of the in-memory database or reads the index file, which a scan changes meanwhile; a search
/// sees the index as it was when the search began.
class Catalogue final {
 public:
  /// Builds the database; throws CatalogueError.
  explicit Catalogue(const std::vector<Song>& songs);
  /// Reads the index file of a library, which LibraryIndex makes; throws CatalogueError.
  explicit Catalogue(const std::filesystem::path& indexFile);
  ~Catalogue();
  Catalogue(const Catalogue&) = delete;
  Catalogue& operator=(const Catalogue&) = delete;

  /// Finds the songs whose field holds every term (UTF-8) as a word prefix, best (bm25) first,
  /// at most limit of them; finds none for no terms. Throws CatalogueError.
  std::vector<SongMatch> search(SearchField field, const std::vector<std::string>& terms,
                                std::size_t limit) const;

  /// Finds the song with this number, if there is one. Throws CatalogueError.
  std::optional<Song> findSong(int id) const;

  /// Finds the audio of the song with this number, if it has any. Throws CatalogueError.
  std::optional<AudioSource> findAudio(int id) const;

  /// Lists every song's number, title, singer and credits in catalogue order, at most limit of
  /// them.
  std::vector<SongMatch> allSongs(std::size_t limit = SIZE_MAX) const;

  /// Counts the songs.
  std::size_t size() const;

  /// Tells whether the songs are a library's rather than the demo catalogue.
  bool isLibrary() const { return !indexFile_.empty(); }

  /// Finds as the other search does, keeping only the songs with audio or only those with a
  /// chord sheet when the listing asks for one of both.
  std::vector<SongMatch> search(SearchField field, const std::vector<std::string>& terms,
                                std::size_t limit, SearchListing listing) const;

 private:
  class Connection;
  class Lease;

  std::unique_ptr<Connection> openConnection() const;

  std::size_t size_ = 0;
  std::filesystem::path indexFile_;
  std::vector<unsigned char> image_;  // Every connection copies this serialized database.
  mutable std::mutex poolMutex_;
  mutable std::vector<std::unique_ptr<Connection>> idle_;
};

}  // namespace sonarix
