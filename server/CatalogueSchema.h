#pragma once

namespace sonarix {

/// Creates the songs and their search indexes, the same for the demo catalogue and a library's
/// index. The column audio names the kind of the song's audio ("wav": a tone made from the sheet;
/// "mp3", "flac", …: the file at path; empty: none); sheet holds the chord sheet, empty for a song
/// without one.
inline constexpr const char* kCatalogueSchema = R"sql(
CREATE TABLE songs (
  id INTEGER PRIMARY KEY,
  title TEXT NOT NULL,
  singer TEXT NOT NULL,
  credits TEXT NOT NULL,
  key TEXT NOT NULL,
  lyrics TEXT NOT NULL,
  sheet TEXT NOT NULL,
  audio_seconds REAL NOT NULL,
  audio_bytes INTEGER NOT NULL,
  audio TEXT NOT NULL DEFAULT 'wav',
  path TEXT NOT NULL DEFAULT '',
  file_id INTEGER NOT NULL DEFAULT 0
);
CREATE VIRTUAL TABLE title_index USING fts5(
  title, content = 'songs', content_rowid = 'id', tokenize = 'sonarix');
CREATE VIRTUAL TABLE lyrics_index USING fts5(
  lyrics, content = 'songs', content_rowid = 'id', tokenize = 'sonarix');
CREATE VIRTUAL TABLE singer_index USING fts5(
  singer, content = 'songs', content_rowid = 'id', tokenize = 'sonarix');
)sql";

/// Builds the three search indexes anew from the songs, which is several times faster than
/// adding the songs one by one.
inline constexpr const char* kRebuildSearchIndexes =
    "INSERT INTO title_index (title_index) VALUES ('rebuild'); "
    "INSERT INTO lyrics_index (lyrics_index) VALUES ('rebuild'); "
    "INSERT INTO singer_index (singer_index) VALUES ('rebuild')";

/// Creates what a library's index adds: the files seen, each with the signature of its state
/// (times and sizes of the file and of its lyrics file) and whether it could be read.
inline constexpr const char* kLibrarySchema = R"sql(
CREATE TABLE files (
  id INTEGER PRIMARY KEY,
  path TEXT NOT NULL UNIQUE,
  signature INTEGER NOT NULL,
  readable INTEGER NOT NULL
);
CREATE INDEX songs_of_file ON songs (file_id);
)sql";

/// Versions a library's index in its PRAGMA user_version; an index of another version is made
/// anew.
inline constexpr int kLibraryIndexVersion = 1;

}  // namespace sonarix
