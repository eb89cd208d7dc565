// The server-stored contact list and authorization on the logged-in service: family 0x13.
#include "tools/server/SessionService.h"

#include "tools/server/AccountStore.h"
#include "tools/server/ContactAnswers.h"
#include "tools/server/ContactStore.h"
#include "tools/server/Messages.h"

#include "tools/common/Values.h"

#include <algorithm>
#include <optional>

namespace icq::server {
namespace {

constexpr std::uint16_t AddItems = 0x0008;
constexpr std::uint16_t UpdateItems = 0x0009;
constexpr std::uint16_t DeleteItems = 0x000A;

std::uint16_t Code(TListResult Result) {
  switch (Result) {
    case TListResult::Done:
      return ListDone;
    case TListResult::NotFound:
      return ListNotFound;
    case TListResult::AlreadyThere:
      return ListAlreadyThere;
    case TListResult::LimitReached:
      return ListLimitReached;
    case TListResult::Failed:
      break;
  }
  return ListInvalid;
}

bool NamesAnAccount(std::uint16_t Type) { return Type == ItemBuddy || Type == ItemPermit || Type == ItemDeny; }

}  // namespace

// A database failure closes the user's connection with the store's message instead of answering
// the request that met it.
void TSessionService::DatabaseFailed(TUser& User, const std::string& Why) {
  User.Connection->Close("database error: " + Why);
}

// Reads the stored list, the grantees and the authorization flag, then rebuilds the three cached
// sets of account numbers from the list items. If any read fails, it returns false after closing
// the connection; a missing account is reported by its number. An item whose name does not parse
// as a number is skipped, so it stays in the stored list but in none of the sets.
bool TSessionService::LoadContacts(TUser& User) {
  const std::uint32_t uin = User.Presence.UIN;
  std::vector<TListItem> items;
  std::uint32_t changed = 0;
  TStoreResult result = ContactLists.Items(uin, items, changed);
  // Each read runs only while the ones before it succeeded, so result holds the first failure.
  if (result == TStoreResult::Ok) result = ContactLists.Grantees(uin, User.Grantees);
  if (result == TStoreResult::Ok) result = ContactLists.AuthRequired(uin, User.AuthRequired);
  if (result != TStoreResult::Ok) {
    DatabaseFailed(User, result == TStoreResult::NotFound ? "no account " + std::to_string(uin) : ContactLists.Error());
    return false;
  }
  // The sets are cleared only after every read succeeded, so a failure leaves the old sets as they
  // were.
  User.StoredContacts.clear();
  User.StoredPermit.clear();
  User.StoredDeny.clear();
  for (const TListItem& item : items) {
    const auto number = common::ParseUin(item.Name);
    if (!number) continue;
    if (item.ItemType == ItemBuddy) User.StoredContacts.insert(*number);
    if (item.ItemType == ItemPermit) User.StoredPermit.insert(*number);
    if (item.ItemType == ItemDeny) User.StoredDeny.insert(*number);
  }
  return true;
}

// Dispatches a family 0x13 command by subtype once the SNAC extension is skipped; a body shorter
// than its extension aborts the connection.
void TSessionService::HandleListCommand(TUser& User, const TSnacHeader& Snac, std::string_view Body) {
  TConnection& connection = *User.Connection;
  if (!SkipSnacExtension(Snac, Body)) {
    connection.Abort("list command shorter than its extension");
    return;
  }
  switch (Snac.SubType) {
    // The most entries per list goes out as a 16-bit count, so a Limit above 0xFFFF is sent as
    // 0xFFFF; the default 1000 is sent unchanged.
    case 0x0002:  // rights
      connection.Reply(
          BuildListRights(static_cast<std::uint16_t>(std::min<std::size_t>(ContactLists.MaxEntries(), 0xFFFF)),
                          connection.Seq),
          Snac.ReqID);
      return;
    case 0x0004:  // the whole list
      SendList(User, Snac.ReqID);
      return;
    // The client gives the stamp and item count of its own copy. The short unchanged reply goes
    // out only when both equal the stored change time and item count, e.g. stored 500 with 3 items
    // against client 500 and 3; client 500 and 2, or an unreadable check, gets the whole list.
    case 0x0005: {  // the list unless the client's copy is current
      std::uint32_t stamp = 0;
      std::uint16_t count = 0;
      std::vector<TListItem> items;
      std::uint32_t changed = 0;
      if (ParseListCheck(Body, stamp, count)) {
        if (ContactLists.Items(User.Presence.UIN, items, changed) != TStoreResult::Ok)
          return DatabaseFailed(User, ContactLists.Error());
        if (stamp == changed && count == items.size()) {
          connection.Reply(BuildListUnchanged(changed, count, connection.Seq), Snac.ReqID);
          return;
        }
      }
      SendList(User, Snac.ReqID);
      return;
    }
    // Accepted with no reply and no change.
    case 0x0007:  // the client uses its list
    case 0x0011:  // edit start
    case 0x0012:  // edit end
      return;
    case AddItems:
    case UpdateItems:
    case DeleteItems:
      ChangeList(User, Snac, Body);
      return;
    case 0x0018:
      HandleAuthRequest(User, Snac, Body);
      return;
    case 0x001A:
      HandleAuthReply(User, Snac, Body);
      return;
    default:
      return Refuse(User, Snac, ErrorNotSupported, "not carried out here");
  }
}

// Sends the list in as many frames as BuildServerList makes, each as a reply to the same request
// ID.
void TSessionService::SendList(TUser& User, std::uint32_t ReqID) {
  std::vector<TListItem> items;
  std::uint32_t changed = 0;
  if (ContactLists.Items(User.Presence.UIN, items, changed) != TStoreResult::Ok)
    return DatabaseFailed(User, ContactLists.Error());
  for (const std::string& frame : BuildServerList(items, changed, User.Connection->Seq))
    User.Connection->Reply(frame, ReqID);
}

// Works out one item's answer code. A nullopt return means the database failed and the caller must
// stop. Added is set only when a buddy for another account was added without that account needing
// a grant, so that account may be told. Deletion checks nothing but validity.
std::optional<std::uint16_t> TSessionService::ChangeItem(TUser& User, std::uint16_t SubType, const TListItem& Item,
                                                        bool& Added) {
  const std::uint32_t self = User.Presence.UIN;
  if (!Item.Valid) return ListInvalid;
  auto code = [&](TListResult Result) -> std::optional<std::uint16_t> {
    if (Result == TListResult::Failed) return std::nullopt;
    return Code(Result);
  };
  if (SubType == DeleteItems) return code(ContactLists.Remove(self, Item));
  std::optional<std::uint32_t> target;
  // Buddy, permit and deny items need a name that parses as an account number and a nonzero item
  // number, and a group needs item number 0; other types pass unchecked.
  if (NamesAnAccount(Item.ItemType)) {
    target = common::ParseUin(Item.Name);
    if (!target || Item.ItemID == 0) return ListInvalid;
  } else if (Item.ItemType == ItemGroup && Item.ItemID != 0) {
    return ListInvalid;
  }
  bool required = false;
  // target is set here, because a buddy item passed the account-number check above. Adding oneself
  // needs no grant. For a target that needs one, the item is stored only if self is among its
  // grantees or the item is marked as awaiting authorization; otherwise the answer is
  // ListAuthRequired and nothing is stored. This check runs for updates too.
  if (Item.ItemType == ItemBuddy && *target != self) {
    switch (ContactLists.AuthRequired(*target, required)) {
      case TStoreResult::Ok:
        break;
      case TStoreResult::NotFound:
        return ListNotFound;
      default:
        return std::nullopt;
    }
    if (required && !Item.AwaitingAuth) {
      std::set<std::uint32_t> grantees;
      if (ContactLists.Grantees(*target, grantees) != TStoreResult::Ok) return std::nullopt;
      if (grantees.count(self) == 0) return ListAuthRequired;
    }
  }
  // Any subtype other than add and delete is handled as an update; HandleListCommand sends only
  // UpdateItems here.
  const TListResult result = SubType == AddItems ? ContactLists.Add(self, Item) : ContactLists.Update(self, Item);
  // When the target needs a grant, required stays true even if self already holds one, so that add
  // is never announced.
  Added = result == TListResult::Done && SubType == AddItems && Item.ItemType == ItemBuddy && *target != self &&
          !required;
  return code(result);
}

// Applies the parsed items in order and answers with one code per item. A database failure stops
// at that item with no reply, and items already applied stay committed.
void TSessionService::ChangeList(TUser& User, const TSnacHeader& Snac, std::string_view Body) {
  TConnection& connection = *User.Connection;
  std::vector<TListItem> items;
  const bool whole = ParseListItems(Body, items);
  std::vector<std::uint16_t> codes;
  std::vector<std::uint32_t> told;
  bool changed = false;
  for (const TListItem& item : items) {
    bool added = false;
    const auto result = ChangeItem(User, Snac.SubType, item, added);
    // A failure of the database is no answer about the item.
    if (!result) return DatabaseFailed(User, ContactLists.Error());
    codes.push_back(*result);
    changed = changed || *result == ListDone;
    // This name already parsed in ChangeItem, which had to happen before added could be set.
    if (added) told.push_back(*common::ParseUin(item.Name));
  }
  // A trailing ListInvalid marks a body that did not parse to its end or held no items, e.g. two
  // items and then a truncated third give the codes of the two and then ListInvalid.
  if (!whole || items.empty()) codes.push_back(ListInvalid);
  connection.Reply(BuildListCodes(codes, Snac.ReqID, connection.Seq), Snac.ReqID);
  // Only when at least one item succeeded are the cached sets reloaded and anyone notified.
  if (!changed) return;
  // The reply has already gone out; if the reload fails, the connection is closed and no notices
  // are sent.
  if (!LoadContacts(User)) return;
  for (const std::uint32_t uin : told) {
    // An account that needs no grant hears that it was added.
    if (const auto it = OnlineUsers.find(uin); it != OnlineUsers.end()) {
      it->second->Connection->Send(BuildAddedNotice(User.Presence.UIN, it->second->Connection->Seq));
    }
  }
  Reconsider(User, false);
  ReconsiderWatcher(User);
}

// Stores the request for owner and forwards it with its reason when owner is online. A request to
// oneself is dropped silently, an unknown owner is refused with ErrorNoMatch, and a full queue of
// waiting requests is refused with ErrorStoreFull.
void TSessionService::HandleAuthRequest(TUser& User, const TSnacHeader& Snac, std::string_view Body) {
  std::uint32_t owner = 0;
  std::string reason;
  if (!ParseAuthRequest(Body, owner, reason)) return Refuse(User, Snac, ErrorBadRequest, "unreadable authorization request");
  const std::uint32_t self = User.Presence.UIN;
  if (owner == self) return;
  switch (Accounts.Exists(owner)) {
    case TStoreResult::Ok:
      break;
    case TStoreResult::NotFound:
      return Refuse(User, Snac, ErrorNoMatch, "authorization request for no account " + std::to_string(owner));
    default:
      return DatabaseFailed(User, Accounts.Error());
  }
  switch (ContactLists.Ask(owner, self, reason)) {
    case TStoreResult::Ok:
      break;
    case TStoreResult::Exhausted:
      return Refuse(User, Snac, ErrorStoreFull, ContactLists.Error());
    default:
      return DatabaseFailed(User, ContactLists.Error());
  }
  // The notice follows the stored request and goes only to an online owner; for an offline owner
  // the request just stays stored as waiting.
  if (const auto it = OnlineUsers.find(owner); it != OnlineUsers.end()) {
    TConnection& to = *it->second->Connection;
    to.Send(BuildAuthRequestNotice(self, reason, to.Seq));
  }
}

// Records self's answer to requester: a grant adds requester to the grantees, a refusal revokes
// any grant, and either way the waiting request is marked answered. A reply to oneself is ignored,
// and an unknown requester is refused.
void TSessionService::HandleAuthReply(TUser& User, const TSnacHeader& Snac, std::string_view Body) {
  std::uint32_t requester = 0;
  bool granted = false;
  std::string reason;
  if (!ParseAuthReply(Body, requester, granted, reason)) return Refuse(User, Snac, ErrorBadRequest, "unreadable authorization reply");
  const std::uint32_t self = User.Presence.UIN;
  if (requester == self) return;
  switch (Accounts.Exists(requester)) {
    case TStoreResult::Ok:
      break;
    case TStoreResult::NotFound:
      return Refuse(User, Snac, ErrorNoMatch, "authorization reply for no account " + std::to_string(requester));
    default:
      return DatabaseFailed(User, Accounts.Error());
  }
  // The grant (or its withdrawal) is committed before anyone hears of it.
  const TStoreResult kept = granted ? ContactLists.Grant(self, requester) : ContactLists.Revoke(self, requester);
  // Answered runs only once the grant or revocation has succeeded.
  if (kept != TStoreResult::Ok || ContactLists.Answered(self, requester) != TStoreResult::Ok)
    return DatabaseFailed(User, ContactLists.Error());
  // The cached grantees are brought in line with what was stored, with no reload.
  if (granted) {
    User.Grantees.insert(requester);
  } else {
    User.Grantees.erase(requester);
  }
  if (const auto it = OnlineUsers.find(requester); it != OnlineUsers.end()) {
    TConnection& to = *it->second->Connection;
    to.Send(BuildAuthReplyNotice(self, granted, reason, to.Seq));
  }
  Reconsider(User, false);
}

}  // namespace icq::server
