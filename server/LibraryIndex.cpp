#include "LibraryIndex.h"

#include <sqlite3.h>

#include <system_error>

#include "Catalogue.h"
#include "CatalogueSchema.h"
#include "SearchTokenizer.h"
#include "SqliteCalls.h"
#include "TextFunctions.h"

namespace sonarix {

namespace {

constexpr SqliteCalls kSqlite("index");

// Binds the text in place: every text bound here outlives the run of its statement.
void bindInPlace(sqlite3* db, sqlite3_stmt* statement, int index, const std::string& text) {
  kSqlite.bindText(db, statement, index, text, SQLITE_STATIC);
}

void step(sqlite3* db, sqlite3_stmt* statement, const char* what) {
  const int rc = sqlite3_step(statement);
  sqlite3_reset(statement);
  kSqlite.check(db, rc, what);
}

}  // namespace

struct LibraryIndex::Statements final {
  explicit Statements(sqlite3* db)
      : insertFile(kSqlite.prepare(
            db, "INSERT INTO files (path, signature, readable) VALUES (?1, ?2, ?3)")),
        updateFile(
            kSqlite.prepare(db, "UPDATE files SET signature = ?2, readable = ?3 WHERE id = ?1")),
        deleteFile(kSqlite.prepare(db, "DELETE FROM files WHERE id = ?1")),
        songsOfFile(
            kSqlite.prepare(db, "SELECT id, title, lyrics, singer FROM songs WHERE file_id = ?1")),
        deleteSongs(kSqlite.prepare(db, "DELETE FROM songs WHERE file_id = ?1")),
        insertSong(kSqlite.prepare(
            db,
            "INSERT INTO songs (title, singer, credits, key, lyrics, sheet, audio_seconds, "
            "audio_bytes, audio, path, file_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, "
            "?11)")),
        indexTitle(kSqlite.prepare(db, "INSERT INTO title_index (rowid, title) VALUES (?1, ?2)")),
        indexLyrics(
            kSqlite.prepare(db, "INSERT INTO lyrics_index (rowid, lyrics) VALUES (?1, ?2)")),
        indexSinger(
            kSqlite.prepare(db, "INSERT INTO singer_index (rowid, singer) VALUES (?1, ?2)")),
        unindexTitle(kSqlite.prepare(
            db, "INSERT INTO title_index (title_index, rowid, title) VALUES ('delete', ?1, ?2)")),
        unindexLyrics(kSqlite.prepare(
            db,
            "INSERT INTO lyrics_index (lyrics_index, rowid, lyrics) VALUES ('delete', ?1, ?2)")),
        unindexSinger(kSqlite.prepare(
            db,
            "INSERT INTO singer_index (singer_index, rowid, singer) VALUES ('delete', ?1, ?2)")),
        countSongs(kSqlite.prepare(db, "SELECT count(*) FROM songs")) {}

  Statement insertFile, updateFile, deleteFile, songsOfFile, deleteSongs, insertSong;
  Statement indexTitle, indexLyrics, indexSinger, unindexTitle, unindexLyrics, unindexSinger,
      countSongs;
};

LibraryIndex::LibraryIndex(std::filesystem::path file) : file_(std::move(file)) {
  try {
    open();
  } catch (const CatalogueError&) {
    // A broken or foreign file is only a cache of the library, so it is made anew.
    statements_.reset();
    sqlite3_close(db_);
    db_ = nullptr;
    std::error_code ignored;
    for (const char* suffix : {"", "-wal", "-shm"})
      std::filesystem::remove(file_.string() + suffix, ignored);
    open();
  }
}

LibraryIndex::~LibraryIndex() {
  statements_.reset();
  sqlite3_close(db_);
}

void LibraryIndex::exec(const char* sql, const char* what) {
  kSqlite.check(db_, sqlite3_exec(db_, sql, nullptr, nullptr, nullptr), what);
}

void LibraryIndex::open() {
  kSqlite.check(
      db_,
      sqlite3_open_v2(file_.c_str(), &db_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr),
      ("cannot open " + file_.string()).c_str());
  kSqlite.check(db_, registerSearchTokenizer(db_), "cannot add the search tokenizer");
  // Larger pages make fewer writes to the log and shallower trees for an index of a million
  // songs.
  exec("PRAGMA page_size = 16384", "cannot set the page size");
  exec(
      "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA busy_timeout = 5000; "
      "PRAGMA cache_size = -65536; PRAGMA wal_autocheckpoint = 0",
      "cannot set up the index");
  sqlite3_stmt* raw = nullptr;
  kSqlite.check(db_, sqlite3_prepare_v2(db_, "PRAGMA user_version", -1, &raw, nullptr),
                "cannot read the version");
  Statement version(raw);
  kSqlite.check(db_, sqlite3_step(version.get()), "cannot read the version");
  const int found = sqlite3_column_int(version.get(), 0);
  version.reset();
  if (found != kLibraryIndexVersion) {
    if (found != 0) kSqlite.fail(nullptr, "of another version");
    exec("BEGIN", "cannot begin");
    exec(kCatalogueSchema, "cannot create the tables");
    exec(kLibrarySchema, "cannot create the tables");
    exec(("PRAGMA user_version = " + std::to_string(kLibraryIndexVersion)).c_str(),
         "cannot set the version");
    exec("COMMIT", "cannot commit");
  }
  statements_ = std::make_unique<Statements>(db_);
}

std::unordered_map<std::string, KnownFile> LibraryIndex::knownFiles() {
  std::unordered_map<std::string, KnownFile> files;
  const Statement statement =
      kSqlite.prepare(db_, "SELECT path, id, signature, readable FROM files");
  int rc;
  while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
    files.emplace(columnText(statement.get(), 0),
                  KnownFile{sqlite3_column_int64(statement.get(), 1),
                            static_cast<std::uint64_t>(sqlite3_column_int64(statement.get(), 2)),
                            sqlite3_column_int(statement.get(), 3) != 0});
  }
  kSqlite.check(db_, rc, "cannot list the files");
  return files;
}

void LibraryIndex::beginTransaction() {
  exec("BEGIN IMMEDIATE", "cannot begin");
  sqlite3_stmt* count = statements_->countSongs.get();
  const int rc = sqlite3_step(count);
  bulk_ = rc == SQLITE_ROW && sqlite3_column_int64(count, 0) == 0;
  sqlite3_reset(count);
}

void LibraryIndex::removeFile(std::int64_t id) {
  removeSongs(id);
  sqlite3_bind_int64(statements_->deleteFile.get(), 1, id);
  step(db_, statements_->deleteFile.get(), "cannot delete a file");
}

void LibraryIndex::removeSongs(std::int64_t id) {
  Statements& s = *statements_;
  if (!bulk_) {
    sqlite3_bind_int64(s.songsOfFile.get(), 1, id);
    int rc;
    while ((rc = sqlite3_step(s.songsOfFile.get())) == SQLITE_ROW) {
      const sqlite3_int64 song = sqlite3_column_int64(s.songsOfFile.get(), 0);
      const std::string title = columnText(s.songsOfFile.get(), 1);
      const std::string lyrics = columnText(s.songsOfFile.get(), 2);
      const std::string singer = columnText(s.songsOfFile.get(), 3);
      const std::pair<sqlite3_stmt*, const std::string*> parts[] = {
          {s.unindexTitle.get(), &title},
          {s.unindexLyrics.get(), &lyrics},
          {s.unindexSinger.get(), &singer}};
      for (const auto& [statement, text] : parts) {
        sqlite3_bind_int64(statement, 1, song);
        bindInPlace(db_, statement, 2, *text);
        step(db_, statement, "cannot unindex a song");
      }
    }
    sqlite3_reset(s.songsOfFile.get());
    kSqlite.check(db_, rc, "cannot read the songs of a file");
  }
  sqlite3_bind_int64(s.deleteSongs.get(), 1, id);
  step(db_, s.deleteSongs.get(), "cannot delete songs");
}

void LibraryIndex::putFile(const std::string& path, std::int64_t knownId, std::uint64_t signature,
                           bool readable, const std::vector<LibrarySong>& songs) {
  Statements& s = *statements_;
  std::int64_t id = knownId;
  if (knownId != 0) {
    removeSongs(knownId);
    sqlite3_bind_int64(s.updateFile.get(), 1, knownId);
    sqlite3_bind_int64(s.updateFile.get(), 2, static_cast<sqlite3_int64>(signature));
    sqlite3_bind_int(s.updateFile.get(), 3, readable ? 1 : 0);
    step(db_, s.updateFile.get(), "cannot update a file");
  } else {
    bindInPlace(db_, s.insertFile.get(), 1, path);
    sqlite3_bind_int64(s.insertFile.get(), 2, static_cast<sqlite3_int64>(signature));
    sqlite3_bind_int(s.insertFile.get(), 3, readable ? 1 : 0);
    step(db_, s.insertFile.get(), "cannot add a file");
    id = sqlite3_last_insert_rowid(db_);
  }
  for (const LibrarySong& entry : songs) {
    const std::string sheet = joinLines(entry.song.sheet);
    sqlite3_stmt* insert = s.insertSong.get();
    bindInPlace(db_, insert, 1, entry.song.title);
    bindInPlace(db_, insert, 2, entry.song.singer);
    bindInPlace(db_, insert, 3, entry.song.credits);
    bindInPlace(db_, insert, 4, entry.song.key);
    bindInPlace(db_, insert, 5, entry.lyrics);
    bindInPlace(db_, insert, 6, sheet);
    sqlite3_bind_double(insert, 7, entry.audioSeconds);
    sqlite3_bind_int64(insert, 8, static_cast<sqlite3_int64>(entry.audioBytes));
    bindInPlace(db_, insert, 9, entry.audioType);
    bindInPlace(db_, insert, 10, entry.audioPath);
    sqlite3_bind_int64(insert, 11, id);
    step(db_, insert, "cannot add a song");
    if (bulk_) continue;
    const sqlite3_int64 song = sqlite3_last_insert_rowid(db_);
    const std::pair<sqlite3_stmt*, const std::string*> parts[] = {
        {s.indexTitle.get(), &entry.song.title},
        {s.indexLyrics.get(), &entry.lyrics},
        {s.indexSinger.get(), &entry.song.singer}};
    for (const auto& [statement, text] : parts) {
      sqlite3_bind_int64(statement, 1, song);
      bindInPlace(db_, statement, 2, *text);
      step(db_, statement, "cannot index a song");
    }
  }
}

void LibraryIndex::commit() {
  if (bulk_) {
    // A transaction that fills an empty index builds each search index once from all the
    // songs, which is several times faster than adding to it song by song.
    exec(
        "INSERT INTO title_index (title_index, rank) VALUES ('hashsize', 67108864); "
        "INSERT INTO lyrics_index (lyrics_index, rank) VALUES ('hashsize', 67108864); "
        "INSERT INTO singer_index (singer_index, rank) VALUES ('hashsize', 67108864)",
        "cannot set up the search index");
    exec(kRebuildSearchIndexes, "cannot build the search index");
  }
  exec("COMMIT", "cannot commit");
  bulk_ = false;
}

void LibraryIndex::checkpoint() {
  // Readers still on an older snapshot only make it leave part of the log for the next time.
  sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

void LibraryIndex::rollback() {
  sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  bulk_ = false;
}

}  // namespace sonarix
