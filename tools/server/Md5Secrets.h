// The MD5 of account passwords, kept for the MD5 login while the server allows it.
#pragma once

#include "tools/server/AccountStore.h"

#include <QByteArray>

#include <cstdint>
#include <string>

namespace icq::server {

/// The MD5 of Password (16 bytes): the secret the MD5 login is checked against.
QByteArray PasswordMd5(const std::string& Password);

/// What an MD5 login's hash must be for the key the server gave and the secret it keeps.
QByteArray Md5LoginHash(const std::string& Key, const QByteArray& Secret);

/// The secrets, in the account store's database. Each is as good as the password for an
/// MD5 login: they exist only while the server runs with the MD5 login on.
class TMd5Secrets {
 public:
  explicit TMd5Secrets(TAccountStore& Accounts) : Accounts(Accounts) {}

  /// Keeps (or replaces) the secret of an account.
  TStoreResult Keep(std::uint32_t UIN, const QByteArray& Secret);
  /// The secret of an account (Ok), NotFound when none is kept.
  TStoreResult Find(std::uint32_t UIN, QByteArray& Secret);
  /// Forgets every secret (the MD5 login is off).
  TStoreResult ForgetAll();
  const std::string& Error() const { return Why; }

 private:
  TStoreResult Failure();

  TAccountStore& Accounts;
  std::string Why;
};

}  // namespace icq::server
