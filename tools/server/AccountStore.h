// The server's accounts in SQLite: numbers and salted slow password hashes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct sqlite3;

namespace icq::server {

/// Accounts kept in one SQLite database. A password is stored only as PBKDF2-HMAC-SHA256
/// with a random 16-byte salt and the iteration count it was hashed with.
class TAccountStore {
 public:
  /// Iterations used for new accounts.
  static constexpr int DefaultIterations = 100000;

  /// Opens (creating when needed) the database at Path; ":memory:" keeps it in memory.
  /// Error() tells why when IsOpen() is false.
  explicit TAccountStore(const std::string& Path, int Iterations = DefaultIterations);
  ~TAccountStore();
  TAccountStore(const TAccountStore&) = delete;
  TAccountStore& operator=(const TAccountStore&) = delete;

  bool IsOpen() const { return Db != nullptr; }
  const std::string& Error() const { return Why; }

  /// Creates an account protected by Password with the next free number, at least
  /// FirstUIN; nullopt when the numbers are exhausted or the database fails.
  std::optional<std::uint32_t> Create(const std::string& Password, std::uint32_t FirstUIN);
  /// The account exists and Password is its password.
  bool Check(std::uint32_t UIN, const std::string& Password);

 private:
  bool Exec(const char* Sql);

  sqlite3* Db = nullptr;
  int Iterations;
  std::string Why;
};

/// $XDG_DATA_HOME/caldrin/server.db, or ~/.local/share/caldrin/server.db.
std::string DefaultDatabasePath();

}  // namespace icq::server
