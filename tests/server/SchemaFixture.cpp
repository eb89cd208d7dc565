// Hand-written database files and the version they declare.
#include "tests/server/SchemaFixture.h"

#include "tools/server/Schema.h"

#include <sqlite3.h>

namespace servertest {

std::int64_t QueryNumber(sqlite3* Db, const std::string& Sql) {
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(Db, Sql.c_str(), -1, &stmt, nullptr);
  const std::int64_t n = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : -1;
  sqlite3_finalize(stmt);
  return n;
}

int UserVersion(sqlite3* Db) { return static_cast<int>(QueryNumber(Db, "PRAGMA user_version")); }

int UserVersion(const std::string& Path) {
  sqlite3* db = nullptr;
  sqlite3_open(Path.c_str(), &db);
  const int version = UserVersion(db);
  sqlite3_close(db);
  return version;
}

::testing::AssertionResult ExecOn(const std::string& Path, const char* Sql) {
  sqlite3* db = nullptr;
  if (sqlite3_open(Path.c_str(), &db) != SQLITE_OK) {
    auto failure = ::testing::AssertionFailure() << "cannot open " << Path << ": " << sqlite3_errmsg(db);
    sqlite3_close(db);
    return failure;
  }
  char* why = nullptr;
  const int result = sqlite3_exec(db, Sql, nullptr, nullptr, &why);
  auto outcome = result == SQLITE_OK ? ::testing::AssertionSuccess()
                                     : ::testing::AssertionFailure() << (why ? why : "failed") << " in " << Sql;
  sqlite3_free(why);
  sqlite3_close(db);
  return outcome;
}

::testing::AssertionResult OpenedAtCurrentVersion(const icq::server::TAccountStore& Accounts) {
  if (!Accounts.IsOpen()) return ::testing::AssertionFailure() << "not opened: " << Accounts.Error();
  const int version = UserVersion(Accounts.Handle());
  if (version != icq::server::SchemaVersion) {
    return ::testing::AssertionFailure() << "user_version " << version << ", expected "
                                         << icq::server::SchemaVersion;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace servertest
