// A prepared SQLite statement, finalized on every path, and a transaction rolled back
// unless committed.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <string>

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
  void Int(int Index, std::int64_t Value) { sqlite3_bind_int64(Stmt, Index, static_cast<sqlite3_int64>(Value)); }
  void Blob(int Index, const std::string& Value) {
    sqlite3_bind_blob(Stmt, Index, Value.data(), static_cast<int>(Value.size()), SQLITE_TRANSIENT);
  }
  /// SQLITE_ROW, SQLITE_DONE or an error.
  int Step() { return sqlite3_step(Stmt); }
  /// A column's bytes, text or blob alike.
  std::string Text(int Column) const {
    const auto* data = static_cast<const char*>(sqlite3_column_blob(Stmt, Column));
    const int size = sqlite3_column_bytes(Stmt, Column);
    return data && size > 0 ? std::string(data, static_cast<std::size_t>(size)) : std::string();
  }
  std::int64_t Number(int Column) const { return sqlite3_column_int64(Stmt, Column); }

 private:
  sqlite3_stmt* Stmt = nullptr;
};

/// BEGIN IMMEDIATE on construction (false when it failed), ROLLBACK on destruction unless
/// Commit succeeded.
class TTransaction {
 public:
  explicit TTransaction(sqlite3* Db) : Db(Db) {
    Open = Db && sqlite3_exec(Db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  ~TTransaction() {
    if (Open) sqlite3_exec(Db, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  TTransaction(const TTransaction&) = delete;
  TTransaction& operator=(const TTransaction&) = delete;
  explicit operator bool() const { return Open; }
  bool Commit() {
    if (sqlite3_exec(Db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
    Open = false;
    return true;
  }

 private:
  sqlite3* Db;
  bool Open = false;
};

}  // namespace icq::server
