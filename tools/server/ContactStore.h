// Server-stored contact lists, grants of authorization and waiting authorization requests,
// in the server's SQLite database.
#pragma once

#include "tools/server/AccountStore.h"
#include "tools/server/ContactRequests.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace icq::server {

/// A request for authorization not yet answered.
struct TAuthRequest {
  std::uint32_t Requester = 0;
  std::string Reason;
};

/// Outcome of a change of a list.
enum class TListResult { Done, NotFound, AlreadyThere, LimitReached, Failed };

/// The lists, grants and requests of every account, in the database of an open
/// TAccountStore (the layout is MigrateSchema's). What a call returns Done or Ok for is
/// committed. Each list, and each owner's waiting requests, holds at most Limit entries.
class TContactStore {
 public:
  static constexpr std::size_t DefaultLimit = 1000;

  explicit TContactStore(TAccountStore& Accounts, std::size_t Limit = DefaultLimit);

  /// Adds Item to Owner's list: AlreadyThere when its group and item numbers are taken or,
  /// for a contact, permit or deny entry, when the same name already has that type.
  TListResult Add(std::uint32_t Owner, const TListItem& Item);
  /// Replaces the name, nickname, mark and TLVs of the item with Item's group and item
  /// numbers and type: NotFound when there is none.
  TListResult Update(std::uint32_t Owner, const TListItem& Item);
  /// Removes the item with Item's group and item numbers and type: NotFound when there is none.
  TListResult Remove(std::uint32_t Owner, const TListItem& Item);
  /// Owner's list in its stored order, and the time of its last change (0: never changed).
  TStoreResult Items(std::uint32_t Owner, std::vector<TListItem>& Items, std::uint32_t& Changed);

  /// Whether adding the account needs its owner's grant (NotFound: no such account).
  TStoreResult AuthRequired(std::uint32_t UIN, bool& Required);
  TStoreResult SetAuthRequired(std::uint32_t UIN, bool Required);

  /// Remembers that Owner lets Grantee add it and see its presence; the mark of waiting
  /// authorization goes from Grantee's entries for Owner.
  TStoreResult Grant(std::uint32_t Owner, std::uint32_t Grantee);
  TStoreResult Revoke(std::uint32_t Owner, std::uint32_t Grantee);
  TStoreResult Grantees(std::uint32_t Owner, std::set<std::uint32_t>& Grantees);

  /// Keeps Requester's request until Owner answers it (a second request replaces the
  /// first); Exhausted when Owner already has Limit waiting requests.
  TStoreResult Ask(std::uint32_t Owner, std::uint32_t Requester, const std::string& Reason);
  /// Owner's waiting requests, oldest first.
  TStoreResult Pending(std::uint32_t Owner, std::vector<TAuthRequest>& Requests);
  TStoreResult Answered(std::uint32_t Owner, std::uint32_t Requester);

  const std::string& Error() const { return Why; }
  std::size_t MaxEntries() const { return Limit; }

 private:
  TStoreResult Failure();
  TListResult ListFailure();
  /// Marks Owner's list as changed now (at least one second after the last change).
  bool Touch(std::uint32_t Owner);

  TAccountStore& Accounts;
  std::size_t Limit;
  std::string Why;
};

}  // namespace icq::server
