#include "SqliteCalls.h"

#include "Catalogue.h"

namespace sonarix {

void SqliteCalls::fail(sqlite3* db, const std::string& what) const {
  throw CatalogueError(owner_ + (": " + what) + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

void SqliteCalls::check(sqlite3* db, int rc, const char* what) const {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) fail(db, what);
}

Statement SqliteCalls::prepare(sqlite3* db, const char* sql) const {
  sqlite3_stmt* raw = nullptr;
  check(db, sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr),
        "cannot prepare");
  return Statement(raw);
}

void SqliteCalls::bindText(sqlite3* db, sqlite3_stmt* statement, int index, const std::string& text,
                           sqlite3_destructor_type lifetime) const {
  check(db,
        sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), lifetime),
        "cannot bind");
}

std::string columnText(sqlite3_stmt* statement, int column) {
  const auto* text = sqlite3_column_text(statement, column);
  const int size = sqlite3_column_bytes(statement, column);
  return text ? std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size))
              : std::string{};
}

}  // namespace sonarix
