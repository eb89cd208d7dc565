// The users' details in the server's SQLite database, and the searches over them.
#pragma once

#include "tools/server/AccountStore.h"
#include "tools/server/Details.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace icq::server {

class TStatement;

/// The details of every account, in the database of an open TAccountStore (the layout is
/// MigrateSchema's). An account without stored details has empty ones. What a call returns
/// Ok for is committed; NotFound means there is no such account.
class TDetailsStore {
 public:
  explicit TDetailsStore(TAccountStore& Accounts);

  /// Every part of the account's details; General.Auth is the account's authorization flag.
  TStoreResult Load(std::uint32_t UIN, TUserDetails& Details);
  /// Saves the general details and the authorization flag together.
  TStoreResult SaveGeneral(std::uint32_t UIN, const TGeneralDetails& General);
  TStoreResult SaveAbout(std::uint32_t UIN, const std::string& About);
  /// Replaces every part at once.
  TStoreResult SaveAll(std::uint32_t UIN, const TUserDetails& Details);

  // Searches: at most MaxSearchHits hits, by ascending number. Texts are compared with
  // Windows-1252 letters folded to lower case.
  TStoreResult FindByUIN(std::uint32_t UIN, std::vector<TSearchHit>& Hits);
  /// Accounts whose published primary or further e-mail address is Email.
  TStoreResult FindByEmail(const std::string& Email, std::vector<TSearchHit>& Hits);
  /// Accounts whose nick, first and last name begin with the given texts; an empty text
  /// matches anything.
  TStoreResult FindByName(const std::string& Nick, const std::string& FirstName, const std::string& LastName,
                          std::vector<TSearchHit>& Hits);

  const std::string& Error() const { return Why; }

 private:
  TStoreResult Failure();
  /// Ok when the account exists.
  TStoreResult Exists(std::uint32_t UIN);
  bool WriteGeneral(std::uint32_t UIN, const TGeneralDetails& General);
  bool WriteAbout(std::uint32_t UIN, const std::string& About);
  /// The hits of the search statement Sql after Bind has bound its values.
  TStoreResult Find(const std::string& Sql, const std::function<void(TStatement&)>& Bind,
                    std::vector<TSearchHit>& Hits);

  TAccountStore& Accounts;
  std::string Why;
};

/// Text with the letters of Windows-1252 in lower case, as the searches compare texts.
std::string FoldCase(std::string Text);

}  // namespace icq::server
