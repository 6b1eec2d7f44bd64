#pragma once

#include <sqlite3.h>

#include <memory>
#include <string>
#include <string_view>

namespace sonarix {

/// Finalizes a prepared statement when its owner goes.
struct StatementFinalizer {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

/// Makes the SQLite calls that the catalogue and the library's index share, and throws every
/// failure as a CatalogueError that names the part of the service it came from
/// ("index: cannot bind: …").
class SqliteCalls final {
 public:
  explicit constexpr SqliteCalls(const char* owner) : owner_(owner) {}

  /// Throws the error of a failed call with the connection's message; without a connection the
  /// call ran out of memory.
  [[noreturn]] void fail(sqlite3* db, const std::string& what) const;
  /// Throws when the result code is neither SQLITE_OK, SQLITE_DONE nor SQLITE_ROW.
  void check(sqlite3* db, int rc, const char* what) const;
  /// Prepares a statement that is kept and run many times.
  Statement prepare(sqlite3* db, const char* sql) const;
  /// Binds text to a parameter. SQLITE_TRANSIENT copies the text, which may then be a temporary;
  /// SQLITE_STATIC reads it in place, so it must stay until the statement is reset.
  void bindText(sqlite3* db, sqlite3_stmt* statement, int index, const std::string& text,
                sqlite3_destructor_type lifetime = SQLITE_TRANSIENT) const;

 private:
  const char* owner_;
};

/// Returns the text of a result column, empty for NULL.
std::string columnText(sqlite3_stmt* statement, int column);

}  // namespace sonarix
