// A prepared SQLite statement, finalized on every path.
#pragma once

#include <sqlite3.h>

namespace icq::server {

/// Prepares Sql on Db (nothing when Db is null); false when preparing failed, in which case
/// sqlite3_errmsg(Db) says why. Bind values with the sqlite3_bind_* calls on `*Statement`:
/// no outside text ever becomes part of the SQL.
class TStatement {
 public:
  TStatement(sqlite3* Db, const char* Sql) {
    if (Db) sqlite3_prepare_v2(Db, Sql, -1, &Stmt, nullptr);
  }
  ~TStatement() { sqlite3_finalize(Stmt); }
  TStatement(const TStatement&) = delete;
  TStatement& operator=(const TStatement&) = delete;
  sqlite3_stmt* operator*() const { return Stmt; }
  explicit operator bool() const { return Stmt != nullptr; }

 private:
  sqlite3_stmt* Stmt = nullptr;
};

}  // namespace icq::server
