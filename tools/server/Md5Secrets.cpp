// The MD5 secrets: hashing and the md5_secrets table.
#include "tools/server/Md5Secrets.h"

#include "tools/server/Statement.h"

#include <QCryptographicHash>

namespace icq::server {
namespace {

/// The text both sides append to the key and the secret.
constexpr char ClientText[] = "AOL Instant Messenger (SM)";

}  // namespace

QByteArray PasswordMd5(const std::string& Password) {
  return QCryptographicHash::hash(QByteArray(Password.data(), static_cast<qsizetype>(Password.size())),
                                  QCryptographicHash::Md5);
}

QByteArray Md5LoginHash(const std::string& Key, const QByteArray& Secret) {
  QCryptographicHash hash(QCryptographicHash::Md5);
  // Key's bytes are taken with their size, so an embedded NUL stays part of the key rather than
  // ending it.
  hash.addData(QByteArray(Key.data(), static_cast<qsizetype>(Key.size())));
  hash.addData(Secret);
  // QByteArray(const char*) stops at the array's terminating NUL, so ClientText is hashed without
  // it, and nothing separates it from Secret.
  hash.addData(QByteArray(ClientText));
  return hash.result();
}

// Copies the connection's last error message into Why, where Error() reads it, and lets every
// caller end with a single return Failure().
TStoreResult TMd5Secrets::Failure() {
  Why = sqlite3_errmsg(Accounts.Handle());
  return TStoreResult::Failed;
}

TStoreResult TMd5Secrets::Keep(std::uint32_t UIN, const QByteArray& Secret) {
  TStatement stmt(Accounts.Handle(), "INSERT OR REPLACE INTO md5_secrets (uin, secret) VALUES (?, ?)");
  // A statement that cannot be prepared ends here, before anything is bound.
  if (!stmt) return Failure();
  stmt.Int(1, UIN);
  stmt.Blob(2, Secret.toStdString());
  // Any step result but SQLITE_DONE, a constraint error included, counts as a database failure.
  return stmt.Step() == SQLITE_DONE ? TStoreResult::Ok : Failure();
}

TStoreResult TMd5Secrets::Find(std::uint32_t UIN, QByteArray& Secret) {
  TStatement stmt(Accounts.Handle(), "SELECT secret FROM md5_secrets WHERE uin = ?");
  if (!stmt) return Failure();
  stmt.Int(1, UIN);
  // One step is enough: SQLITE_ROW gives the first matching row, SQLITE_DONE means no row for UIN,
  // and any other code is a failure; in both of the last two cases Secret is left as it was.
  switch (stmt.Step()) {
    case SQLITE_ROW: {
      const std::string bytes = stmt.Text(0);
      Secret = QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
      return TStoreResult::Ok;
    }
    case SQLITE_DONE:
      return TStoreResult::NotFound;
    default:
      return Failure();
  }
}

TStoreResult TMd5Secrets::ForgetAll() {
  TStatement stmt(Accounts.Handle(), "DELETE FROM md5_secrets");
  if (!stmt) return Failure();
  // Ok also when the table was already empty.
  return stmt.Step() == SQLITE_DONE ? TStoreResult::Ok : Failure();
}

}  // namespace icq::server
