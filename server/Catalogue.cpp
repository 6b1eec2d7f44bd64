#include "Catalogue.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>

#include "CatalogueSchema.h"
#include "SearchTerms.h"
#include "SearchTokenizer.h"
#include "SongTone.h"
#include "SqliteCalls.h"
#include "TextFunctions.h"

namespace sonarix {

namespace {

constexpr SqliteCalls kSqlite("catalogue");

// Each searched field has an index of its own, so that a match ranks by that field alone (bm25
// weighs a hit by the length of the text it is in). The search picks its index from this fixed
// list, never from the request. The parameters ?3 and ?4 say whether a song must have audio and
// whether it must have a chord sheet.
#define SONARIX_LISTED " AND (?3 = 0 OR s.audio <> '') AND (?4 = 0 OR s.sheet <> '') "
constexpr std::array<const char*, 3> kSearchStatements = {
    "SELECT s.id, s.title, s.singer, s.credits, s.key, s.audio_seconds, s.audio_bytes, '', "
    "s.audio, s.sheet <> '' "
    "FROM title_index JOIN songs s ON s.id = title_index.rowid WHERE title_index MATCH "
    "?1" SONARIX_LISTED "ORDER BY bm25(title_index), s.id LIMIT ?2",
    "SELECT s.id, s.title, s.singer, s.credits, s.key, s.audio_seconds, s.audio_bytes, "
    "snippet(lyrics_index, 0, char(1), char(2), '…', 16), s.audio, s.sheet <> '' "
    "FROM lyrics_index JOIN songs s ON s.id = lyrics_index.rowid WHERE lyrics_index MATCH "
    "?1" SONARIX_LISTED "ORDER BY bm25(lyrics_index), s.id LIMIT ?2",
    "SELECT s.id, s.title, s.singer, s.credits, s.key, s.audio_seconds, s.audio_bytes, '', "
    "s.audio, s.sheet <> '' "
    "FROM singer_index JOIN songs s ON s.id = singer_index.rowid WHERE singer_index MATCH "
    "?1" SONARIX_LISTED "ORDER BY bm25(singer_index), s.id LIMIT ?2",
};
#undef SONARIX_LISTED

constexpr const char* kFindStatement =
    "SELECT id, title, singer, credits, key, sheet, audio, path, audio_seconds, audio_bytes FROM "
    "songs WHERE id = ?1";
constexpr const char* kAllStatement =
    "SELECT id, title, singer, credits, key, audio_seconds, audio_bytes, '', audio, sheet <> '' "
    "FROM songs "
    "ORDER BY id LIMIT ?1";
constexpr const char* kCountStatement = "SELECT count(*) FROM songs";

struct DatabaseCloser {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using Database = std::unique_ptr<sqlite3, DatabaseCloser>;

// SQLite counts every allocation under one global mutex unless told not to, which makes
// searches on many threads wait for each other. This has to run before SQLite starts.
void configureSqlite() {
  static std::once_flag once;
  std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

Database openMemoryDatabase() {
  configureSqlite();
  sqlite3* raw = nullptr;
  const int rc =
      sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  Database db(raw);
  kSqlite.check(db.get(), rc, "cannot open an in-memory database");
  kSqlite.check(db.get(), registerSearchTokenizer(db.get()), "cannot add the search tokenizer");
  return db;
}

// Reads the columns that every statement of songs starts with: id, title, singer, credits, key.
template <typename SongOrMatch>
void readNames(sqlite3_stmt* statement, SongOrMatch& song) {
  song.id = sqlite3_column_int(statement, 0);
  song.title = columnText(statement, 1);
  song.singer = columnText(statement, 2);
  song.credits = columnText(statement, 3);
  song.key = columnText(statement, 4);
}

SongMatch readMatch(sqlite3_stmt* statement) {
  SongMatch match;
  readNames(statement, match);
  match.audioSeconds = sqlite3_column_double(statement, 5);
  match.audioBytes = static_cast<std::size_t>(sqlite3_column_int64(statement, 6));
  match.excerpt = columnText(statement, 7);
  match.audioType = columnText(statement, 8);
  match.hasSheet = sqlite3_column_int(statement, 9) != 0;
  return match;
}

// Runs the statement that finds a song by its number; true when there is one.
bool findRow(sqlite3* db, sqlite3_stmt* find, int id) {
  kSqlite.check(db, sqlite3_bind_int(find, 1, id), "cannot bind");
  const int rc = sqlite3_step(find);
  kSqlite.check(db, rc, "cannot read a song");
  return rc == SQLITE_ROW;
}

// Reads every row of a statement that lists songs.
std::vector<SongMatch> readMatches(sqlite3* db, sqlite3_stmt* statement, const char* what) {
  std::vector<SongMatch> matches;
  int rc;
  while ((rc = sqlite3_step(statement)) == SQLITE_ROW) matches.push_back(readMatch(statement));
  kSqlite.check(db, rc, what);
  return matches;
}

}  // namespace

class Catalogue::Connection final {
 public:
  explicit Connection(Database db) : db_(std::move(db)) {
    for (std::size_t i = 0; i < kSearchStatements.size(); ++i)
      search_[i] = kSqlite.prepare(db_.get(), kSearchStatements[i]);
    find_ = kSqlite.prepare(db_.get(), kFindStatement);
    all_ = kSqlite.prepare(db_.get(), kAllStatement);
    count_ = kSqlite.prepare(db_.get(), kCountStatement);
  }

  sqlite3* db() const { return db_.get(); }
  sqlite3_stmt* search(SearchField field) const {
    return search_[static_cast<std::size_t>(field)].get();
  }
  sqlite3_stmt* find() const { return find_.get(); }
  sqlite3_stmt* all() const { return all_.get(); }
  sqlite3_stmt* count() const { return count_.get(); }

 private:
  Database db_;
  std::array<Statement, 3> search_;
  Statement find_;
  Statement all_;
  Statement count_;
};

// Takes a connection from the pool for one call and resets its statements when it gives the
// connection back.
class Catalogue::Lease final {
 public:
  explicit Lease(const Catalogue& catalogue) : catalogue_(catalogue) {
    {
      std::lock_guard lock(catalogue_.poolMutex_);
      if (!catalogue_.idle_.empty()) {
        connection_ = std::move(catalogue_.idle_.back());
        catalogue_.idle_.pop_back();
      }
    }
    if (!connection_) connection_ = catalogue_.openConnection();
  }

  ~Lease() {
    for (SearchField field : {SearchField::Title, SearchField::Lyrics, SearchField::Singer}) {
      sqlite3_reset(connection_->search(field));
      sqlite3_clear_bindings(connection_->search(field));
    }
    sqlite3_reset(connection_->find());
    sqlite3_reset(connection_->all());
    sqlite3_reset(connection_->count());
    std::lock_guard lock(catalogue_.poolMutex_);
    try {
      catalogue_.idle_.push_back(std::move(connection_));
    } catch (...) {
      // Without room in the pool the connection is closed; the next search opens another.
    }
  }

  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;

  Connection& operator*() const { return *connection_; }
  Connection* operator->() const { return connection_.get(); }

 private:
  const Catalogue& catalogue_;
  std::unique_ptr<Connection> connection_;
};

Catalogue::Catalogue(const std::vector<Song>& songs) : size_(songs.size()) {
  Database db = openMemoryDatabase();
  kSqlite.check(db.get(), sqlite3_exec(db.get(), kCatalogueSchema, nullptr, nullptr, nullptr),
                "cannot create the tables");
  kSqlite.check(db.get(), sqlite3_exec(db.get(), "BEGIN", nullptr, nullptr, nullptr),
                "cannot begin");
  {
    const Statement insert = kSqlite.prepare(db.get(),
                                             "INSERT INTO songs (id, title, singer, credits, key, "
                                             "lyrics, sheet, audio_seconds, audio_bytes) "
                                             "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    for (const Song& song : songs) {
      sqlite3_reset(insert.get());
      kSqlite.check(db.get(), sqlite3_bind_int(insert.get(), 1, song.id), "cannot bind");
      kSqlite.bindText(db.get(), insert.get(), 2, song.title);
      kSqlite.bindText(db.get(), insert.get(), 3, song.singer);
      kSqlite.bindText(db.get(), insert.get(), 4, song.credits);
      kSqlite.bindText(db.get(), insert.get(), 5, song.key);
      kSqlite.bindText(db.get(), insert.get(), 6, songLyrics(song));
      kSqlite.bindText(db.get(), insert.get(), 7, joinLines(song.sheet));
      const ToneSize tone = songToneSize(song);
      kSqlite.check(db.get(), sqlite3_bind_double(insert.get(), 8, tone.seconds), "cannot bind");
      kSqlite.check(db.get(),
                    sqlite3_bind_int64(insert.get(), 9, static_cast<sqlite3_int64>(tone.bytes)),
                    "cannot bind");
      kSqlite.check(db.get(), sqlite3_step(insert.get()), "cannot insert a song");
    }
  }
  const std::string buildAndCommit = std::string(kRebuildSearchIndexes) + "; COMMIT";
  kSqlite.check(db.get(), sqlite3_exec(db.get(), buildAndCommit.c_str(), nullptr, nullptr, nullptr),
                "cannot build the search index");

  sqlite3_int64 size = 0;
  unsigned char* image = sqlite3_serialize(db.get(), "main", &size, 0);
  if (image == nullptr) kSqlite.fail(db.get(), "cannot serialize the database");
  image_.assign(image, image + size);
  sqlite3_free(image);
}

Catalogue::~Catalogue() = default;

Catalogue::Catalogue(const std::filesystem::path& indexFile) : indexFile_(indexFile) {
  // Opening one connection shows at once whether the file can be read.
  const Lease lease(*this);
}

std::unique_ptr<Catalogue::Connection> Catalogue::openConnection() const {
  if (!indexFile_.empty()) {
    configureSqlite();
    sqlite3* raw = nullptr;
    // The connection opens read-write so that it can take part in the index's write-ahead log;
    // it only reads.
    const int rc = sqlite3_open_v2(indexFile_.c_str(), &raw,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    Database db(raw);
    kSqlite.check(db.get(), rc, ("cannot open the index " + indexFile_.string()).c_str());
    kSqlite.check(db.get(), registerSearchTokenizer(db.get()), "cannot add the search tokenizer");
    kSqlite.check(
        db.get(),
        sqlite3_exec(
            db.get(),
            "PRAGMA query_only = 1; PRAGMA busy_timeout = 5000; PRAGMA mmap_size = 1073741824",
            nullptr, nullptr, nullptr),
        "cannot set up the index connection");
    return std::make_unique<Connection>(std::move(db));
  }
  Database db = openMemoryDatabase();
  auto* copy = static_cast<unsigned char*>(sqlite3_malloc64(image_.size()));
  if (copy == nullptr) kSqlite.fail(nullptr, "cannot copy the database");
  std::memcpy(copy, image_.data(), image_.size());
  const auto size = static_cast<sqlite3_int64>(image_.size());
  kSqlite.check(db.get(),
                sqlite3_deserialize(db.get(), "main", copy, size, size,
                                    SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_READONLY),
                "cannot load the database copy");
  return std::make_unique<Connection>(std::move(db));
}

std::vector<SongMatch> Catalogue::search(SearchField field, const std::vector<std::string>& terms,
                                         std::size_t limit) const {
  return search(field, terms, limit, SearchListing::Mp3AndChords);
}

std::vector<SongMatch> Catalogue::search(SearchField field, const std::vector<std::string>& terms,
                                         std::size_t limit, SearchListing listing) const {
  if (terms.empty() || limit == 0) return {};
  const Lease lease(*this);
  sqlite3* db = lease->db();
  sqlite3_stmt* statement = lease->search(field);
  kSqlite.bindText(db, statement, 1, matchExpression(terms));
  kSqlite.check(db, sqlite3_bind_int64(statement, 2, static_cast<sqlite3_int64>(limit)),
                "cannot bind");
  kSqlite.check(db, sqlite3_bind_int(statement, 3, listing == SearchListing::Mp3 ? 1 : 0),
                "cannot bind");
  kSqlite.check(db, sqlite3_bind_int(statement, 4, listing == SearchListing::Chords ? 1 : 0),
                "cannot bind");
  return readMatches(db, statement, "search failed");
}

std::optional<Song> Catalogue::findSong(int id) const {
  const Lease lease(*this);
  sqlite3_stmt* statement = lease->find();
  if (!findRow(lease->db(), statement, id)) return std::nullopt;
  Song song;
  readNames(statement, song);
  song.sheet = splitLines(columnText(statement, 5));
  return song;
}

std::optional<AudioSource> Catalogue::findAudio(int id) const {
  const Lease lease(*this);
  sqlite3_stmt* statement = lease->find();
  if (!findRow(lease->db(), statement, id)) return std::nullopt;
  AudioSource audio;
  audio.type = columnText(statement, 6);
  if (audio.type.empty()) return std::nullopt;
  audio.path = columnText(statement, 7);
  audio.seconds = sqlite3_column_double(statement, 8);
  audio.bytes = static_cast<std::size_t>(sqlite3_column_int64(statement, 9));
  return audio;
}

std::size_t Catalogue::size() const {
  if (indexFile_.empty()) return size_;
  const Lease lease(*this);
  sqlite3_stmt* statement = lease->count();
  const int rc = sqlite3_step(statement);
  kSqlite.check(lease->db(), rc, "cannot count the songs");
  return rc == SQLITE_ROW ? static_cast<std::size_t>(sqlite3_column_int64(statement, 0)) : 0;
}

std::vector<SongMatch> Catalogue::allSongs(std::size_t limit) const {
  const Lease lease(*this);
  sqlite3_stmt* statement = lease->all();
  kSqlite.check(
      lease->db(),
      sqlite3_bind_int64(statement, 1,
                         static_cast<sqlite3_int64>(std::min<std::size_t>(limit, INT64_MAX))),
      "cannot bind");
  return readMatches(lease->db(), statement, "cannot list the songs");
}

}  // namespace sonarix
