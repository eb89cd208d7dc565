// Argon2id password hashes (libsodium) beside the older PBKDF2 records of the account store.
#pragma once

#include "tools/server/AccountStore.h"

#include <cstddef>
#include <optional>
#include <string>

namespace icq::server {

/// The cost of an Argon2id hash: passes over the memory, and the memory in bytes.
struct THashCost {
  unsigned long long Ops = 3;
  std::size_t Memory = 12u << 20;
};

/// An Argon2id record: Hash holds the self-describing string ("$argon2id$v=19$m=...")
/// with its own salt and cost; Salt is empty and Iterations 0.
bool IsArgon2(const TPasswordHash& Stored);

/// Hashes Password with Argon2id at Cost; nothing when the library fails (out of memory).
/// Slow on purpose: run it off the event loop (see TPasswordWork).
std::optional<TPasswordHash> HashPassword(const std::string& Password, const THashCost& Cost);

/// Whether Password matches Stored, whichever kind of record it is.
bool VerifyPassword(const std::string& Password, const TPasswordHash& Stored);

/// Whether Stored should be replaced at the next successful login: every PBKDF2 record,
/// and Argon2id records of another cost.
bool NeedsRehash(const TPasswordHash& Stored, const THashCost& Cost);

}  // namespace icq::server
