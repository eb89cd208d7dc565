// The database layout: one step for each version, run in order from the file's version.
#include "tools/server/Schema.h"

#include <sqlite3.h>

namespace icq::server {
namespace {

// Runs one or more statements. On failure Error gets SQLite's message, or a generic text when
// there is none, and the message is freed.
bool Exec(sqlite3* Db, const char* Sql, std::string& Error) {
  char* message = nullptr;
  if (sqlite3_exec(Db, Sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
  Error = message ? message : "database error";
  sqlite3_free(message);
  return false;
}

// Step 0. IF NOT EXISTS lets it succeed on a file that already has an accounts table while its
// user_version is still 0.
bool StepAccounts(sqlite3* Db, std::string& Error) {
  return Exec(Db,
              "CREATE TABLE IF NOT EXISTS accounts ("
              " uin INTEGER PRIMARY KEY,"
              " salt BLOB NOT NULL,"
              " iterations INTEGER NOT NULL,"
              " hash BLOB NOT NULL,"
              " created INTEGER NOT NULL)",
              Error);
}

// AUTOINCREMENT keeps ids rising without reuse, and the (recipient, id) index serves the reading
// of one recipient's messages in id order.
bool StepOfflineMessages(sqlite3* Db, std::string& Error) {
  return Exec(Db,
              "CREATE TABLE offline_messages ("
              " id INTEGER PRIMARY KEY AUTOINCREMENT,"
              " recipient INTEGER NOT NULL,"
              " sender INTEGER NOT NULL,"
              " sent INTEGER NOT NULL,"
              " type INTEGER NOT NULL,"
              " text BLOB NOT NULL);"
              "CREATE INDEX offline_messages_recipient ON offline_messages (recipient, id)",
              Error);
}

/// Server-stored contact lists, the grants of authorization and the requests still waiting
/// for their owner; every existing account requires authorization.
bool StepContactLists(sqlite3* Db, std::string& Error) {
  // ALTER TABLE fills the new columns of every existing row with their defaults, so auth_required
  // becomes 1 and list_changed 0. list_items is keyed by owner, group id and item id, so the same
  // name may appear on several rows.
  return Exec(Db,
              "ALTER TABLE accounts ADD COLUMN auth_required INTEGER NOT NULL DEFAULT 1;"
              "ALTER TABLE accounts ADD COLUMN list_changed INTEGER NOT NULL DEFAULT 0;"
              "CREATE TABLE list_items ("
              " owner INTEGER NOT NULL,"
              " name BLOB NOT NULL,"
              " group_id INTEGER NOT NULL,"
              " item_id INTEGER NOT NULL,"
              " type INTEGER NOT NULL,"
              " nick BLOB NOT NULL,"
              " awaiting_auth INTEGER NOT NULL,"
              " extra BLOB NOT NULL,"
              " PRIMARY KEY (owner, group_id, item_id));"
              "CREATE TABLE grants ("
              " owner INTEGER NOT NULL,"
              " grantee INTEGER NOT NULL,"
              " PRIMARY KEY (owner, grantee));"
              "CREATE TABLE auth_requests ("
              " owner INTEGER NOT NULL,"
              " requester INTEGER NOT NULL,"
              " reason BLOB NOT NULL,"
              " sent INTEGER NOT NULL,"
              " PRIMARY KEY (owner, requester))",
              Error);
}

/// The users' details, one table per part (an account without a row has empty details),
/// and the numbers of deleted accounts, which are never granted again.
bool StepDetails(sqlite3* Db, std::string& Error) {
  // The email, interest and background lists are keyed by position within each account, which
  // keeps their order; backgrounds add affiliation to the key, so each affiliation has its own
  // positions.
  return Exec(Db,
              "CREATE TABLE details_general ("
              " uin INTEGER PRIMARY KEY,"
              " nick BLOB NOT NULL, first_name BLOB NOT NULL, last_name BLOB NOT NULL,"
              " email BLOB NOT NULL, city BLOB NOT NULL, state BLOB NOT NULL,"
              " phone BLOB NOT NULL, fax BLOB NOT NULL, street BLOB NOT NULL,"
              " cellular BLOB NOT NULL, zip BLOB NOT NULL,"
              " country INTEGER NOT NULL, time_zone INTEGER NOT NULL, publish_email INTEGER NOT NULL);"
              "CREATE TABLE details_work ("
              " uin INTEGER PRIMARY KEY,"
              " city BLOB NOT NULL, state BLOB NOT NULL, phone BLOB NOT NULL, fax BLOB NOT NULL,"
              " street BLOB NOT NULL, zip BLOB NOT NULL, country INTEGER NOT NULL,"
              " company BLOB NOT NULL, department BLOB NOT NULL, position BLOB NOT NULL,"
              " occupation INTEGER NOT NULL, homepage BLOB NOT NULL);"
              "CREATE TABLE details_personal ("
              " uin INTEGER PRIMARY KEY,"
              " age INTEGER NOT NULL, gender INTEGER NOT NULL, homepage BLOB NOT NULL,"
              " birth_year INTEGER NOT NULL, birth_month INTEGER NOT NULL, birth_day INTEGER NOT NULL,"
              " language1 INTEGER NOT NULL, language2 INTEGER NOT NULL, language3 INTEGER NOT NULL);"
              "CREATE TABLE details_about ("
              " uin INTEGER PRIMARY KEY,"
              " about BLOB NOT NULL);"
              "CREATE TABLE details_emails ("
              " uin INTEGER NOT NULL,"
              " position INTEGER NOT NULL,"
              " published INTEGER NOT NULL,"
              " address BLOB NOT NULL,"
              " PRIMARY KEY (uin, position));"
              "CREATE TABLE details_interests ("
              " uin INTEGER NOT NULL,"
              " position INTEGER NOT NULL,"
              " code INTEGER NOT NULL,"
              " text BLOB NOT NULL,"
              " PRIMARY KEY (uin, position));"
              "CREATE TABLE details_backgrounds ("
              " uin INTEGER NOT NULL,"
              " affiliation INTEGER NOT NULL,"
              " position INTEGER NOT NULL,"
              " code INTEGER NOT NULL,"
              " text BLOB NOT NULL,"
              " PRIMARY KEY (uin, affiliation, position));"
              "CREATE TABLE retired_numbers (uin INTEGER PRIMARY KEY)",
                Error);
}

/// The MD5 of the password, for the MD5 login: kept only while the server allows that
/// login, and only for accounts whose password it has seen.
bool StepMd5Secrets(sqlite3* Db, std::string& Error) {
  // Kept in its own table, keyed by account, apart from the accounts table's hash columns.
  return Exec(Db,
              "CREATE TABLE md5_secrets ("
              " uin INTEGER PRIMARY KEY,"
              " secret BLOB NOT NULL)",
              Error);
}

/// The step from version N to N + 1 is Steps[N].
constexpr bool (*Steps[SchemaVersion])(sqlite3*, std::string&) = {
    StepAccounts,
    StepOfflineMessages,
    StepContactLists,
    StepDetails,
    StepMd5Secrets,
};

}  // namespace

// Brings the database from its stored user_version up to SchemaVersion in one transaction: either
// all steps and the new version commit together, or a rollback leaves the file as it was.
bool MigrateSchema(sqlite3* Db, std::string& Error) {
  // WAL where the file allows it (a memory database keeps its own journal).
  if (!Exec(Db, "PRAGMA journal_mode=WAL", Error)) return false;
  // The journal mode is set before the transaction because SQLite cannot switch into or out of WAL
  // while one is open. BEGIN IMMEDIATE takes the write lock before the version is read, so two
  // servers on one file cannot both migrate from the same version.
  if (!Exec(Db, "BEGIN IMMEDIATE", Error)) return false;
  int version = 0;
  {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(Db, "PRAGMA user_version", -1, &stmt, nullptr) != SQLITE_OK ||
        sqlite3_step(stmt) != SQLITE_ROW) {
      // sqlite3_finalize accepts the null statement left by a failed prepare, so one cleanup path
      // covers both failures.
      Error = sqlite3_errmsg(Db);
      sqlite3_finalize(stmt);
      Exec(Db, "ROLLBACK", Error);
      return false;
    }
    // user_version is 0 on a new file, so every step runs.
    version = sqlite3_column_int(stmt, 0);
    sqlite3_finalize(stmt);
  }
  // A file written by a newer server is refused and left untouched, since this server does not
  // know its layout.
  if (version > SchemaVersion) {
    std::string ignored;
    // The rollback's own message goes to a throwaway string, so Error keeps the reason for
    // refusing.
    Exec(Db, "ROLLBACK", ignored);
    Error = "the database has layout version " + std::to_string(version) + ", newer than this server's " +
            std::to_string(SchemaVersion);
    return false;
  }
  // Example: a file at version 2 runs Steps[2], which is StepContactLists, then each later step up
  // to Steps[SchemaVersion - 1]; a file already at SchemaVersion runs none.
  for (int step = version; step < SchemaVersion; ++step) {
    if (!Steps[step](Db, Error)) {
      std::string ignored;
      // Error already holds the failed step's message; the rollback's message is discarded so it
      // cannot replace it.
      Exec(Db, "ROLLBACK", ignored);
      return false;
    }
  }
  // PRAGMA takes no bound parameter; the number is this program's own constant.
  const std::string setVersion = "PRAGMA user_version = " + std::to_string(SchemaVersion);
  // Skipped when no step ran, so an up-to-date file commits an empty transaction; otherwise the
  // new version is written inside the same transaction as the steps.
  if (version != SchemaVersion && !Exec(Db, setVersion.c_str(), Error)) {
    std::string ignored;
    Exec(Db, "ROLLBACK", ignored);
    return false;
  }
  // A failed COMMIT returns false with SQLite's message in Error.
  return Exec(Db, "COMMIT", Error);
}

}  // namespace icq::server
