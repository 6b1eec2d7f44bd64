#pragma once

struct sqlite3;

namespace sonarix {

/// Names the FTS5 tokenizer that registerSearchTokenizer() adds.
inline constexpr const char* kSearchTokenizerName = "sonarix";

/// Adds to the connection the FTS5 tokenizer "sonarix": unicode61 (letters of every
/// script, case folded) with "ё" read as "е", so that "Ёлка", "ёлка" and "елка" match.
/// Returns an SQLite result code.
int registerSearchTokenizer(sqlite3* db);

}  // namespace sonarix
