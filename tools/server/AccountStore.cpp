// The account store: schema, prepared statements, PBKDF2 hashing and verification.
#include "tools/server/AccountStore.h"

#include "tools/server/Schema.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QPasswordDigestor>
#include <QRandomGenerator>

#include "tools/server/Statement.h"

#include <sqlite3.h>

#include <array>
#include <cstdlib>

namespace icq::server {
namespace {

// The salt is built from SaltSize/4 32-bit words, so SaltSize has to stay a multiple of 4.
constexpr int SaltSize = 16;
constexpr int HashSize = 32;

}  // namespace

QByteArray DerivePasswordHash(const std::string& Password, const QByteArray& Salt, int Iterations) {
  return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256,
                                            QByteArray(Password.data(), static_cast<qsizetype>(Password.size())),
                                            Salt, Iterations, HashSize);
}

QByteArray NewSalt() {
  std::array<quint32, SaltSize / 4> words{};
  QRandomGenerator::system()->fillRange(words.data(), words.size());
  return QByteArray(reinterpret_cast<const char*>(words.data()), SaltSize);
}

bool SameHash(const QByteArray& A, const QByteArray& B) {
  // Two empty hashes are never equal, so a record with no hash cannot match anything.
  if (A.size() != B.size() || A.isEmpty()) return false;
  unsigned char diff = 0;
  // Every byte is compared and the differences are ORed together, so the time taken does not
  // depend on where the first difference lies.
  for (qsizetype i = 0; i < A.size(); ++i) diff |= static_cast<unsigned char>(A[i] ^ B[i]);
  return diff == 0;
}

std::string DefaultDatabasePath() {
  // XDG_DATA_HOME is used only when it is set and not empty; with HOME=/home/u it gives
  // /home/u/.local/share/caldrin/server.db, and without HOME the path is relative to the working
  // directory.
  const char* data = std::getenv("XDG_DATA_HOME");
  std::string base;
  if (data && *data) {
    base = data;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home ? home : ".") + "/.local/share";
  }
  return base + "/caldrin/server.db";
}

TAccountStore::TAccountStore(const std::string& Path, int Iterations) : Iterations(Iterations) {
  sqlite3* db = nullptr;
  // SQLite can give a handle even when opening fails; its message is read before the handle is
  // closed, and Db stays null so IsOpen is false.
  if (sqlite3_open_v2(Path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    Why = db ? sqlite3_errmsg(db) : "cannot open the database";
    sqlite3_close(db);
    return;
  }
  Db = db;
  // Waits up to 2000 ms for another connection's lock before a statement fails as busy.
  sqlite3_busy_timeout(Db, 2000);
  // A database whose layout cannot be brought up to date is closed again, leaving the store not
  // open with Why set by MigrateSchema.
  if (!MigrateSchema(Db, Why)) {
    sqlite3_close(Db);
    Db = nullptr;
  }
}

TAccountStore::~TAccountStore() { sqlite3_close(Db); }

bool TAccountStore::Exec(const char* Sql) {
  char* message = nullptr;
  if (sqlite3_exec(Db, Sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
  // The message SQLite allocated is copied into Why before it is freed.
  Why = message ? message : "database error";
  sqlite3_free(message);
  return false;
}

TStoreResult TAccountStore::Failure() {
  Why = Db ? sqlite3_errmsg(Db) : "the database is not open";
  return TStoreResult::Failed;
}

TStoreResult TAccountStore::Create(const TPasswordHash& Hash, std::uint32_t FirstUIN, std::uint32_t& UIN) {
  if (!Db) return Failure();
  std::uint64_t next = FirstUIN;
  {
    // Retired numbers take part in the maximum, so the number of a removed account is never handed
    // out again.
    TStatement highest(Db, "SELECT MAX(uin) FROM (SELECT uin FROM accounts UNION ALL SELECT uin FROM retired_numbers)");
    if (!highest || sqlite3_step(*highest) != SQLITE_ROW) return Failure();
    if (sqlite3_column_type(*highest, 0) != SQLITE_NULL) {
      const auto top = static_cast<std::uint64_t>(sqlite3_column_int64(*highest, 0));
      // The next number is one past the highest ever used, and at least FirstUIN: with FirstUIN
      // 10000 and a highest of 10041 it is 10042; with no rows MAX is NULL and FirstUIN stands.
      if (top + 1 > next) next = top + 1;
    }
  }
  // next is 64 bits wide, so one past 4294967295 is still seen here as out of range.
  if (next > 0xFFFFFFFFu) {
    Why = "no account number left";
    return TStoreResult::Exhausted;
  }
  TStatement insert(Db,
                    "INSERT INTO accounts (uin, salt, iterations, hash, created) "
                    "VALUES (?, ?, ?, ?, strftime('%s','now'))");
  if (!insert) return Failure();
  sqlite3_bind_int64(*insert, 1, static_cast<sqlite3_int64>(next));
  // An Argon2id record keeps its salt inside the hash: the column holds an empty blob.
  sqlite3_bind_zeroblob(*insert, 2, 0);
  // With a PBKDF2 salt present this binding replaces the empty blob bound just before;
  // SQLITE_TRANSIENT makes SQLite copy the bytes before the statement steps.
  if (!Hash.Salt.isEmpty())
    sqlite3_bind_blob(*insert, 2, Hash.Salt.constData(), static_cast<int>(Hash.Salt.size()), SQLITE_TRANSIENT);
  sqlite3_bind_int(*insert, 3, Hash.Iterations);
  sqlite3_bind_blob(*insert, 4, Hash.Hash.constData(), static_cast<int>(Hash.Hash.size()), SQLITE_TRANSIENT);
  if (sqlite3_step(*insert) != SQLITE_DONE) return Failure();
  UIN = static_cast<std::uint32_t>(next);
  return TStoreResult::Ok;
}

TStoreResult TAccountStore::Exists(std::uint32_t UIN) {
  if (!Db) return Failure();
  TStatement select(Db, "SELECT 1 FROM accounts WHERE uin = ?");
  if (!select) return Failure();
  sqlite3_bind_int64(*select, 1, static_cast<sqlite3_int64>(UIN));
  const int step = sqlite3_step(*select);
  if (step == SQLITE_ROW) return TStoreResult::Ok;
  return step == SQLITE_DONE ? TStoreResult::NotFound : Failure();
}

TStoreResult TAccountStore::Find(std::uint32_t UIN, TPasswordHash& Stored) {
  if (!Db) return Failure();
  TStatement select(Db, "SELECT salt, iterations, hash FROM accounts WHERE uin = ?");
  if (!select) return Failure();
  sqlite3_bind_int64(*select, 1, static_cast<sqlite3_int64>(UIN));
  const int step = sqlite3_step(*select);
  if (step == SQLITE_DONE) return TStoreResult::NotFound;
  if (step != SQLITE_ROW) return Failure();
  TPasswordHash stored;
  stored.Salt = QByteArray(static_cast<const char*>(sqlite3_column_blob(*select, 0)), sqlite3_column_bytes(*select, 0));
  stored.Iterations = sqlite3_column_int(*select, 1);
  stored.Hash = QByteArray(static_cast<const char*>(sqlite3_column_blob(*select, 2)), sqlite3_column_bytes(*select, 2));
  // An Argon2id record is recognized by an iteration count of 0 and the hash's prefix; any other
  // record needs a positive count, a salt and a hash to be usable.
  const bool argon2 = stored.Iterations == 0 && stored.Hash.startsWith("$argon2id$");
  if (!argon2 && (stored.Iterations < 1 || stored.Salt.isEmpty() || stored.Hash.isEmpty())) {
    Why = "the record of account " + std::to_string(UIN) + " is unusable";
    return TStoreResult::Failed;
  }
  Stored = std::move(stored);
  return TStoreResult::Ok;
}

TStoreResult TAccountStore::SetPassword(std::uint32_t UIN, const TPasswordHash& Hash) {
  if (!Db) return Failure();
  // The new hash and the removal of the MD5 secret commit together.
  TTransaction transaction(Db);
  if (!transaction) return Failure();
  {
    TStatement update(Db, "UPDATE accounts SET salt = ?, iterations = ?, hash = ? WHERE uin = ?");
    if (!update) return Failure();
    sqlite3_bind_zeroblob(*update, 1, 0);
    if (!Hash.Salt.isEmpty())
      sqlite3_bind_blob(*update, 1, Hash.Salt.constData(), static_cast<int>(Hash.Salt.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(*update, 2, Hash.Iterations);
    sqlite3_bind_blob(*update, 3, Hash.Hash.constData(), static_cast<int>(Hash.Hash.size()), SQLITE_TRANSIENT);
    update.Int(4, UIN);
    if (update.Step() != SQLITE_DONE) return Failure();
    // No row changed means no such account.
    if (sqlite3_changes(Db) == 0) return TStoreResult::NotFound;
  }
  // The MD5 login's secret was made from the old password: it goes with it.
  TStatement forget(Db, "DELETE FROM md5_secrets WHERE uin = ?");
  if (!forget) return Failure();
  forget.Int(1, UIN);
  if (forget.Step() != SQLITE_DONE) return Failure();
  return transaction.Commit() ? TStoreResult::Ok : Failure();
}

TStoreResult TAccountStore::Remove(std::uint32_t UIN) {
  if (!Db) return Failure();
  TTransaction transaction(Db);
  if (!transaction) return Failure();
  {
    TStatement remove(Db, "DELETE FROM accounts WHERE uin = ?");
    if (!remove) return Failure();
    remove.Int(1, UIN);
    if (remove.Step() != SQLITE_DONE) return Failure();
    if (sqlite3_changes(Db) == 0) return TStoreResult::NotFound;
  }
  // Each statement names the account as ?1, so the one binding covers both columns where both
  // refer to it; the last one retires the number, and INSERT OR IGNORE leaves an already retired
  // number as it is.
  static const char* const Cleanups[] = {
      "DELETE FROM offline_messages WHERE recipient = ?1",
      "DELETE FROM list_items WHERE owner = ?1",
      "DELETE FROM grants WHERE owner = ?1 OR grantee = ?1",
      "DELETE FROM auth_requests WHERE owner = ?1 OR requester = ?1",
      "DELETE FROM details_general WHERE uin = ?1",
      "DELETE FROM details_work WHERE uin = ?1",
      "DELETE FROM details_personal WHERE uin = ?1",
      "DELETE FROM details_about WHERE uin = ?1",
      "DELETE FROM details_emails WHERE uin = ?1",
      "DELETE FROM details_interests WHERE uin = ?1",
      "DELETE FROM details_backgrounds WHERE uin = ?1",
      "DELETE FROM md5_secrets WHERE uin = ?1",
      "INSERT OR IGNORE INTO retired_numbers (uin) VALUES (?1)",
  };
  for (const char* sql : Cleanups) {
    TStatement step(Db, sql);
    if (!step) return Failure();
    step.Int(1, UIN);
    if (step.Step() != SQLITE_DONE) return Failure();
  }
  // Everything is committed at once, so a failure part way leaves neither the account removed nor
  // half its data gone.
  return transaction.Commit() ? TStoreResult::Ok : Failure();
}

// Unlike SetPassword this runs outside a transaction and leaves the MD5 secret alone.
TStoreResult TAccountStore::UpgradeHash(std::uint32_t UIN, const TPasswordHash& Hash) {
  if (!Db) return Failure();
  TStatement update(Db, "UPDATE accounts SET salt = ?, iterations = ?, hash = ? WHERE uin = ?");
  if (!update) return Failure();
  sqlite3_bind_zeroblob(*update, 1, 0);
  if (!Hash.Salt.isEmpty())
    sqlite3_bind_blob(*update, 1, Hash.Salt.constData(), static_cast<int>(Hash.Salt.size()), SQLITE_TRANSIENT);
  sqlite3_bind_int(*update, 2, Hash.Iterations);
  sqlite3_bind_blob(*update, 3, Hash.Hash.constData(), static_cast<int>(Hash.Hash.size()), SQLITE_TRANSIENT);
  sqlite3_bind_int64(*update, 4, static_cast<sqlite3_int64>(UIN));
  if (sqlite3_step(*update) != SQLITE_DONE) return Failure();
  // No row changed means the account is gone, reported as NotFound.
  return sqlite3_changes(Db) > 0 ? TStoreResult::Ok : TStoreResult::NotFound;
}

}  // namespace icq::server
