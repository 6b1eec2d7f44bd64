#include "Catalogue.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>

#include "CatalogueSchema.h"
#include "SearchTerms.h"
#include "SongTone.h"
#include "SearchTokenizer.h"

namespace sonarix {

namespace {



// One index per searched field, so that a match ranks by that field alone (bm25 weighs
// a hit by the length of the text it is in). The index is picked from a fixed list,
// never from the request.
// ?3 and ?4: whether a song must have audio, and a chord sheet.
#define SONARIX_LISTED " AND (?3 = 0 OR s.audio <> '') AND (?4 = 0 OR s.sheet <> '') "
constexpr std::array<const char*, 3> SearchStatements = {
    "SELECT s.id, s.title, s.singer, s.credits, s.key, s.audio_seconds, s.audio_bytes, '', s.audio, s.sheet <> '' "
    "FROM title_index JOIN songs s ON s.id = title_index.rowid WHERE title_index MATCH ?1" SONARIX_LISTED
    "ORDER BY bm25(title_index), s.id LIMIT ?2",
    "SELECT s.id, s.title, s.singer, s.credits, s.key, s.audio_seconds, s.audio_bytes, "
    "snippet(lyrics_index, 0, char(1), char(2), '…', 16), s.audio, s.sheet <> '' "
    "FROM lyrics_index JOIN songs s ON s.id = lyrics_index.rowid WHERE lyrics_index MATCH ?1" SONARIX_LISTED
    "ORDER BY bm25(lyrics_index), s.id LIMIT ?2",
    "SELECT s.id, s.title, s.singer, s.credits, s.key, s.audio_seconds, s.audio_bytes, '', s.audio, s.sheet <> '' "
    "FROM singer_index JOIN songs s ON s.id = singer_index.rowid WHERE singer_index MATCH ?1" SONARIX_LISTED
    "ORDER BY bm25(singer_index), s.id LIMIT ?2",
};
#undef SONARIX_LISTED

constexpr const char* FindStatement =
    "SELECT id, title, singer, credits, key, sheet, audio, path, audio_seconds, audio_bytes FROM songs WHERE id = ?1";
constexpr const char* AllStatement =
    "SELECT id, title, singer, credits, key, audio_seconds, audio_bytes, '', audio, sheet <> '' FROM songs "
    "ORDER BY id LIMIT ?1";
constexpr const char* CountStatement = "SELECT count(*) FROM songs";

struct DatabaseCloser {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using Database = std::unique_ptr<sqlite3, DatabaseCloser>;

struct StatementFinalizer {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

[[noreturn]] void Fail(sqlite3* db, const std::string& what) {
  throw CatalogueError("catalogue: " + what + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

void Check(sqlite3* db, int rc, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) Fail(db, what);
}

// SQLite counts every allocation under one global mutex unless told not to, which makes
// searches on many threads wait for each other. Must come before SQLite starts.
void ConfigureSqlite() {
  static std::once_flag once;
  std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

Database OpenMemoryDatabase() {
  ConfigureSqlite();
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  Database db(raw);
  Check(db.get(), rc, "cannot open an in-memory database");
  Check(db.get(), RegisterSearchTokenizer(db.get()), "cannot add the search tokenizer");
  return db;
}

Statement Prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* raw = nullptr;
  Check(db, sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr), "cannot prepare");
  return Statement(raw);
}

std::string ColumnText(sqlite3_stmt* statement, int column) {
  const auto* text = sqlite3_column_text(statement, column);
  const int size = sqlite3_column_bytes(statement, column);
  return text ? std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size)) : std::string{};
}

void BindText(sqlite3* db, sqlite3_stmt* statement, int index, const std::string& text) {
  Check(db, sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT),
        "cannot bind");
}

SongMatch ReadMatch(sqlite3_stmt* statement) {
  SongMatch match;
  match.id = sqlite3_column_int(statement, 0);
  match.title = ColumnText(statement, 1);
  match.singer = ColumnText(statement, 2);
  match.credits = ColumnText(statement, 3);
  match.key = ColumnText(statement, 4);
  match.audioSeconds = sqlite3_column_double(statement, 5);
  match.audioBytes = static_cast<std::size_t>(sqlite3_column_int64(statement, 6));
  match.excerpt = ColumnText(statement, 7);
  match.audioType = ColumnText(statement, 8);
  match.hasSheet = sqlite3_column_int(statement, 9) != 0;
  return match;
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) return lines;
    start = end + 1;
  }
}

}  // namespace

class Catalogue::Connection final {
 public:
  explicit Connection(Database db) : db_(std::move(db)) {
    for (std::size_t i = 0; i < SearchStatements.size(); ++i)
      search_[i] = Prepare(db_.get(), SearchStatements[i]);
    find_ = Prepare(db_.get(), FindStatement);
    all_ = Prepare(db_.get(), AllStatement);
    count_ = Prepare(db_.get(), CountStatement);
  }

  sqlite3* db() const { return db_.get(); }
  sqlite3_stmt* search(SearchField field) const { return search_[static_cast<std::size_t>(field)].get(); }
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

// A connection taken from the pool for one call, its statement reset when given back.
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
    if (!connection_) connection_ = catalogue_.OpenConnection();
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
  Database db = OpenMemoryDatabase();
  Check(db.get(), sqlite3_exec(db.get(), CatalogueSchema, nullptr, nullptr, nullptr), "cannot create the tables");
  Check(db.get(), sqlite3_exec(db.get(), "BEGIN", nullptr, nullptr, nullptr), "cannot begin");
  {
    const Statement insert = Prepare(
        db.get(), "INSERT INTO songs (id, title, singer, credits, key, lyrics, sheet, audio_seconds, audio_bytes) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    for (const Song& song : songs) {
      sqlite3_reset(insert.get());
      Check(db.get(), sqlite3_bind_int(insert.get(), 1, song.id), "cannot bind");
      BindText(db.get(), insert.get(), 2, song.title);
      BindText(db.get(), insert.get(), 3, song.singer);
      BindText(db.get(), insert.get(), 4, song.credits);
      BindText(db.get(), insert.get(), 5, song.key);
      BindText(db.get(), insert.get(), 6, SongLyrics(song));
      BindText(db.get(), insert.get(), 7, JoinLines(song.sheet));
      const ToneSize tone = SongToneSize(song);
      Check(db.get(), sqlite3_bind_double(insert.get(), 8, tone.seconds), "cannot bind");
      Check(db.get(), sqlite3_bind_int64(insert.get(), 9, static_cast<sqlite3_int64>(tone.bytes)), "cannot bind");
      Check(db.get(), sqlite3_step(insert.get()), "cannot insert a song");
    }
  }
  Check(db.get(),
        sqlite3_exec(db.get(),
                     "INSERT INTO title_index (title_index) VALUES ('rebuild'); "
                     "INSERT INTO lyrics_index (lyrics_index) VALUES ('rebuild'); "
                     "INSERT INTO singer_index (singer_index) VALUES ('rebuild'); COMMIT",
                     nullptr, nullptr, nullptr),
        "cannot build the search index");

  sqlite3_int64 size = 0;
  unsigned char* image = sqlite3_serialize(db.get(), "main", &size, 0);
  if (image == nullptr) Fail(db.get(), "cannot serialize the database");
  image_.assign(image, image + size);
  sqlite3_free(image);
}

Catalogue::~Catalogue() = default;

Catalogue::Catalogue(const std::filesystem::path& indexFile) : indexFile_(indexFile) {
  // Opening one connection shows at once whether the file can be read.
  const Lease lease(*this);
}

std::unique_ptr<Catalogue::Connection> Catalogue::OpenConnection() const {
  if (!indexFile_.empty()) {
    ConfigureSqlite();
    sqlite3* raw = nullptr;
    // Read-write so that the connection can take part in the index's write-ahead log; it only reads.
    const int rc = sqlite3_open_v2(indexFile_.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    Database db(raw);
    Check(db.get(), rc, ("cannot open the index " + indexFile_.string()).c_str());
    Check(db.get(), RegisterSearchTokenizer(db.get()), "cannot add the search tokenizer");
    Check(db.get(),
          sqlite3_exec(db.get(), "PRAGMA query_only = 1; PRAGMA busy_timeout = 5000; PRAGMA mmap_size = 1073741824",
                       nullptr, nullptr, nullptr),
          "cannot set up the index connection");
    return std::make_unique<Connection>(std::move(db));
  }
  Database db = OpenMemoryDatabase();
  auto* copy = static_cast<unsigned char*>(sqlite3_malloc64(image_.size()));
  if (copy == nullptr) Fail(nullptr, "cannot copy the database");
  std::memcpy(copy, image_.data(), image_.size());
  const auto size = static_cast<sqlite3_int64>(image_.size());
  Check(db.get(),
        sqlite3_deserialize(db.get(), "main", copy, size, size,
                            SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_READONLY),
        "cannot load the database copy");
  return std::make_unique<Connection>(std::move(db));
}

std::vector<SongMatch> Catalogue::Search(SearchField field, const std::vector<std::string>& terms,
                                         std::size_t limit) const {
  return Search(field, terms, limit, SearchListing::Mp3AndChords);
}

std::vector<SongMatch> Catalogue::Search(SearchField field, const std::vector<std::string>& terms, std::size_t limit,
                                         SearchListing listing) const {
  std::vector<SongMatch> matches;
  if (terms.empty() || limit == 0) return matches;
  const Lease lease(*this);
  sqlite3* db = lease->db();
  sqlite3_stmt* statement = lease->search(field);
  BindText(db, statement, 1, MatchExpression(terms));
  Check(db, sqlite3_bind_int64(statement, 2, static_cast<sqlite3_int64>(limit)), "cannot bind");
  Check(db, sqlite3_bind_int(statement, 3, listing == SearchListing::Mp3 ? 1 : 0), "cannot bind");
  Check(db, sqlite3_bind_int(statement, 4, listing == SearchListing::Chords ? 1 : 0), "cannot bind");
  int rc;
  while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    matches.push_back(ReadMatch(statement));
  }
  Check(db, rc, "search failed");
  return matches;
}

std::optional<Song> Catalogue::FindSong(int id) const {
  const Lease lease(*this);
  sqlite3_stmt* statement = lease->find();
  Check(lease->db(), sqlite3_bind_int(statement, 1, id), "cannot bind");
  const int rc = sqlite3_step(statement);
  Check(lease->db(), rc, "cannot read a song");
  if (rc != SQLITE_ROW) return std::nullopt;
  Song song;
  song.id = sqlite3_column_int(statement, 0);
  song.title = ColumnText(statement, 1);
  song.singer = ColumnText(statement, 2);
  song.credits = ColumnText(statement, 3);
  song.key = ColumnText(statement, 4);
  song.sheet = SplitLines(ColumnText(statement, 5));
  return song;
}

std::optional<AudioSource> Catalogue::FindAudio(int id) const {
  const Lease lease(*this);
  sqlite3_stmt* statement = lease->find();
  Check(lease->db(), sqlite3_bind_int(statement, 1, id), "cannot bind");
  const int rc = sqlite3_step(statement);
  Check(lease->db(), rc, "cannot read a song");
  if (rc != SQLITE_ROW) return std::nullopt;
  AudioSource audio;
  audio.type = ColumnText(statement, 6);
  if (audio.type.empty()) return std::nullopt;
  audio.path = ColumnText(statement, 7);
  audio.seconds = sqlite3_column_double(statement, 8);
  audio.bytes = static_cast<std::size_t>(sqlite3_column_int64(statement, 9));
  return audio;
}

std::size_t Catalogue::Size() const {
  if (indexFile_.empty()) return size_;
  const Lease lease(*this);
  sqlite3_stmt* statement = lease->count();
  const int rc = sqlite3_step(statement);
  Check(lease->db(), rc, "cannot count the songs");
  return rc == SQLITE_ROW ? static_cast<std::size_t>(sqlite3_column_int64(statement, 0)) : 0;
}

std::vector<SongMatch> Catalogue::AllSongs(std::size_t limit) const {
  const Lease lease(*this);
  sqlite3_stmt* statement = lease->all();
  Check(lease->db(), sqlite3_bind_int64(statement, 1, static_cast<sqlite3_int64>(std::min<std::size_t>(limit, INT64_MAX))),
        "cannot bind");
  std::vector<SongMatch> songs;
  int rc;
  while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    songs.push_back(ReadMatch(statement));
  }
  Check(lease->db(), rc, "cannot list the songs");
  return songs;
}

}  // namespace sonarix
