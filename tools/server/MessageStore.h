// Messages kept for accounts that were offline, in the server's SQLite database.
#pragma once

#include "tools/server/AccountStore.h"
#include "tools/server/Messages.h"

#include <cstdint>
#include <string>
#include <vector>

namespace icq::server {

/// The offline messages of every account, in the database of an open TAccountStore (the
/// layout is MigrateSchema's). Every call is one statement or one transaction: what Store
/// returns Ok for is committed.
class TMessageStore {
 public:
  /// Messages kept for one account at most.
  static constexpr std::size_t DefaultLimit = 1000;

  explicit TMessageStore(TAccountStore& Accounts, std::size_t Limit = DefaultLimit);

  /// Keeps Message for Recipient (its Id is ignored). Exhausted when the recipient already
  /// has Limit messages or the text is longer than MaxStoredText; Failed when the database fails.
  TStoreResult Store(std::uint32_t Recipient, const TStoredMessage& Message);
  /// The messages of Recipient, oldest first.
  TStoreResult Pending(std::uint32_t Recipient, std::vector<TStoredMessage>& Messages);
  /// Deletes the messages of Recipient whose Id is at most UpTo.
  TStoreResult Delete(std::uint32_t Recipient, std::int64_t UpTo);
  const std::string& Error() const { return Why; }

 private:
  TStoreResult Failure();
  TAccountStore& Accounts;
  std::size_t Limit;
  std::string Why;
};

}  // namespace icq::server
