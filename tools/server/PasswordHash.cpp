// Argon2id through libsodium's password-storage API; PBKDF2 records verified the old way.
#include "tools/server/PasswordHash.h"

#include <sodium.h>

#include <string_view>

namespace icq::server {
namespace {

// A record is taken as Argon2id only when its Hash starts with this prefix and its Iterations is
// 0; every other record goes down the PBKDF2 path.
constexpr std::string_view Argon2Prefix = "$argon2id$";

bool SodiumReady() {
  // sodium_init runs once, on the first call from any thread, because function-local static
  // initialization is thread-safe; a failure is remembered, so every later hash or verify gives
  // up.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

bool IsArgon2(const TPasswordHash& Stored) {
  return Stored.Iterations == 0 && std::string_view(Stored.Hash.constData(), static_cast<std::size_t>(Stored.Hash.size()))
                                       .starts_with(Argon2Prefix);
}

std::optional<TPasswordHash> HashPassword(const std::string& Password, const THashCost& Cost) {
  if (!SodiumReady()) return std::nullopt;
  // crypto_pwhash_STRBYTES is the library's buffer size for the encoded record including its
  // terminator, so QByteArray(text) below stops at that NUL.
  char text[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(text, Password.data(), Password.size(), Cost.Ops, Cost.Memory) != 0) return std::nullopt;
  TPasswordHash hash;
  hash.Iterations = 0;
  hash.Hash = QByteArray(text);
  return hash;
}

bool VerifyPassword(const std::string& Password, const TPasswordHash& Stored) {
  if (IsArgon2(Stored)) {
    if (!SodiumReady()) return false;
    // The library wants the record NUL-terminated; QByteArray keeps a NUL after its data.
    return crypto_pwhash_str_verify(Stored.Hash.constData(), Password.data(), Password.size()) == 0;
  }
  // A PBKDF2 record with zero or negative iterations, or with no salt, never matches instead of
  // being derived at a degenerate cost.
  if (Stored.Iterations < 1 || Stored.Salt.isEmpty()) return false;
  return SameHash(DerivePasswordHash(Password, Stored.Salt, Stored.Iterations), Stored.Hash);
}

bool NeedsRehash(const TPasswordHash& Stored, const THashCost& Cost) {
  // Every record that is not Argon2id is reported as needing a rehash.
  if (!IsArgon2(Stored)) return true;
  return crypto_pwhash_str_needs_rehash(Stored.Hash.constData(), Cost.Ops, Cost.Memory) != 0;
}

}  // namespace icq::server
