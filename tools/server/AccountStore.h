// The server's accounts in SQLite: numbers and salted slow password hashes.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <memory>
#include <string>

struct sqlite3;

namespace icq::server {

/// What the store keeps of a password: PBKDF2 (Salt, Iterations, Hash), or an Argon2id
/// record whose Hash is the whole self-describing string, Salt empty and Iterations 0
/// (see tools/server/PasswordHash.h).
struct TPasswordHash {
  QByteArray Salt;
  int Iterations = 0;
  QByteArray Hash;
};

/// PBKDF2-HMAC-SHA256 of Password (32 bytes). Slow on purpose: run it off the event loop.
QByteArray DerivePasswordHash(const std::string& Password, const QByteArray& Salt, int Iterations);
/// A random 16-byte salt from the system generator.
QByteArray NewSalt();
/// The two hashes are equal (compared without stopping at the first difference).
bool SameHash(const QByteArray& A, const QByteArray& B);

/// Outcome of a store operation. Failed means the database itself failed (Error() says
/// how): it tells nothing about the account.
enum class TStoreResult { Ok, NotFound, Exhausted, Failed };

/// Accounts kept in one SQLite database. A password is stored only as a slow salted hash:
/// Argon2id for new accounts, PBKDF2-HMAC-SHA256 (random 16-byte salt, its iteration
/// count) for older ones until their next login; the hashing itself is the caller's (see
/// TPasswordWork), so the store never blocks for long.
class TAccountStore {
 public:
  /// Iterations of PBKDF2 records made by DerivePasswordHash.
  static constexpr int DefaultIterations = 100000;

  /// Opens (creating when needed) the database at Path and brings its layout up to date
  /// (see MigrateSchema); ":memory:" keeps it in memory.
  /// Error() tells why when IsOpen() is false.
  explicit TAccountStore(const std::string& Path, int Iterations = DefaultIterations);
  ~TAccountStore();
  TAccountStore(const TAccountStore&) = delete;
  TAccountStore& operator=(const TAccountStore&) = delete;

  bool IsOpen() const { return Db != nullptr; }
  const std::string& Error() const { return Why; }

  /// Iterations of PBKDF2 records.
  int HashIterations() const { return Iterations; }
  /// Creates an account with the next free number, at least FirstUIN, keeping Hash, and
  /// sets UIN to it (Ok); Exhausted when no number is left, Failed when the database fails.
  TStoreResult Create(const TPasswordHash& Hash, std::uint32_t FirstUIN, std::uint32_t& UIN);
  /// The stored hash of an account (Ok); NotFound when there is no such account, Failed
  /// when the database fails or holds an unusable record.
  TStoreResult Find(std::uint32_t UIN, TPasswordHash& Stored);
  /// Replaces the stored hash of an account (a login upgrading an older record): Ok,
  /// NotFound, or Failed when the database fails.
  TStoreResult UpgradeHash(std::uint32_t UIN, const TPasswordHash& Hash);
  /// Whether the account exists (Ok or NotFound); Failed when the database fails.
  TStoreResult Exists(std::uint32_t UIN);
  /// Replaces the account's password hash and forgets its MD5-login secret (Ok); NotFound
  /// when there is no such account.
  TStoreResult SetPassword(std::uint32_t UIN, const TPasswordHash& Hash);
  /// Removes the account and everything kept for it, in one transaction: its details,
  /// the messages kept for it, its stored lists, the grants it gave or got and the
  /// authorization requests it made or waits for. Its number is never granted again.
  TStoreResult Remove(std::uint32_t UIN);
  /// The open database, for the other stores that keep their tables in it.
  sqlite3* Handle() const { return Db; }

 private:
  bool Exec(const char* Sql);
  /// Keeps the database's message of the failure; returns Failed.
  TStoreResult Failure();

  sqlite3* Db = nullptr;
  int Iterations;
  std::string Why;
};

/// $XDG_DATA_HOME/caldrin/server.db, or ~/.local/share/caldrin/server.db.
std::string DefaultDatabasePath();

}  // namespace icq::server
