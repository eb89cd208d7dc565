// Contact lists, grants and authorization requests in SQLite: prepared statements, one
// transaction for each change that checks before it writes.
#include "tools/server/ContactStore.h"

#include "tools/server/Statement.h"

#include <sqlite3.h>

namespace icq::server {
namespace {

// Buddy, permit and deny entries are unique by type and name as well as by their ids. Groups are
// unique by ids only.
bool NamedByName(std::uint16_t Type) { return Type == ItemBuddy || Type == ItemPermit || Type == ItemDeny; }

}  // namespace

TContactStore::TContactStore(TAccountStore& Accounts, std::size_t Limit) : Accounts(Accounts), Limit(Limit) {}

// Every failing path goes through here, so Why holds SQLite's message for the last error.
TStoreResult TContactStore::Failure() {
  sqlite3* db = Accounts.Handle();
  Why = db ? sqlite3_errmsg(db) : "the database is not open";
  return TStoreResult::Failed;
}

TListResult TContactStore::ListFailure() {
  Failure();
  return TListResult::Failed;
}

// The new stamp is the current Unix time, or one past the old stamp if that is larger. So two
// changes in the same second still differ: for example, a stamp of 1000 at time 1000 becomes 1001.
// A missing account row still gives SQLITE_DONE and true.
bool TContactStore::Touch(std::uint32_t Owner) {
  TStatement touch(Accounts.Handle(),
                   "UPDATE accounts SET list_changed = MAX(CAST(strftime('%s','now') AS INTEGER), list_changed + 1) "
                   "WHERE uin = ?");
  if (!touch) return false;
  touch.Int(1, Owner);
  return touch.Step() == SQLITE_DONE;
}

// Counts, checks for a duplicate, inserts and touches the stamp, all in one transaction. Each
// early return happens before Commit.
TListResult TContactStore::Add(std::uint32_t Owner, const TListItem& Item) {
  sqlite3* db = Accounts.Handle();
  TTransaction transaction(db);
  if (!transaction) return ListFailure();
  {
    TStatement count(db, "SELECT COUNT(*) FROM list_items WHERE owner = ?");
    if (!count) return ListFailure();
    count.Int(1, Owner);
    if (count.Step() != SQLITE_ROW) return ListFailure();
    // The count covers every item type. With Limit 1000 and 1000 items stored, any further add
    // gets LimitReached.
    if (static_cast<std::size_t>(count.Number(0)) >= Limit) {
      Why = "the list of " + std::to_string(Owner) + " is full";
      return TListResult::LimitReached;
    }
  }
  {
    TStatement taken(db,
                     "SELECT 1 FROM list_items WHERE owner = ?1 AND "
                     "((group_id = ?2 AND item_id = ?3) OR (?4 AND type = ?5 AND name = ?6)) LIMIT 1");
    if (!taken) return ListFailure();
    taken.Int(1, Owner);
    taken.Int(2, Item.GroupID);
    taken.Int(3, Item.ItemID);
    // ?4 is 0 for groups, which switches off the name clause so only the ids can collide.
    taken.Int(4, NamedByName(Item.ItemType) ? 1 : 0);
    taken.Int(5, Item.ItemType);
    taken.Blob(6, Item.Name);
    const int step = taken.Step();
    if (step == SQLITE_ROW) return TListResult::AlreadyThere;
    if (step != SQLITE_DONE) return ListFailure();
  }
  TStatement insert(db,
                    "INSERT INTO list_items (owner, name, group_id, item_id, type, nick, awaiting_auth, extra) "
                    "VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
  if (!insert) return ListFailure();
  insert.Int(1, Owner);
  insert.Blob(2, Item.Name);
  insert.Int(3, Item.GroupID);
  insert.Int(4, Item.ItemID);
  insert.Int(5, Item.ItemType);
  insert.Blob(6, Item.Nick);
  insert.Int(7, Item.AwaitingAuth ? 1 : 0);
  insert.Blob(8, Item.Extra);
  // The insert, the stamp and the commit run in that order. The first one that fails reports a
  // failure.
  if (insert.Step() != SQLITE_DONE || !Touch(Owner) || !transaction.Commit()) return ListFailure();
  return TListResult::Done;
}

TListResult TContactStore::Update(std::uint32_t Owner, const TListItem& Item) {
  sqlite3* db = Accounts.Handle();
  TTransaction transaction(db);
  if (!transaction) return ListFailure();
  // The item is found by owner, group, item id and type, so an update can only change the name,
  // nickname, mark and extra TLVs.
  TStatement update(db,
                    "UPDATE list_items SET name = ?1, nick = ?2, awaiting_auth = ?3, extra = ?4 "
                    "WHERE owner = ?5 AND group_id = ?6 AND item_id = ?7 AND type = ?8");
  if (!update) return ListFailure();
  update.Blob(1, Item.Name);
  update.Blob(2, Item.Nick);
  update.Int(3, Item.AwaitingAuth ? 1 : 0);
  update.Blob(4, Item.Extra);
  update.Int(5, Owner);
  update.Int(6, Item.GroupID);
  update.Int(7, Item.ItemID);
  update.Int(8, Item.ItemType);
  if (update.Step() != SQLITE_DONE) return ListFailure();
  // sqlite3_changes counts the rows of this UPDATE, so zero means no such item. It returns
  // NotFound without committing.
  if (sqlite3_changes(db) == 0) return TListResult::NotFound;
  if (!Touch(Owner) || !transaction.Commit()) return ListFailure();
  return TListResult::Done;
}

TListResult TContactStore::Remove(std::uint32_t Owner, const TListItem& Item) {
  sqlite3* db = Accounts.Handle();
  TTransaction transaction(db);
  if (!transaction) return ListFailure();
  // The name plays no part in a delete; the ids and the type choose the row.
  TStatement remove(db, "DELETE FROM list_items WHERE owner = ? AND group_id = ? AND item_id = ? AND type = ?");
  if (!remove) return ListFailure();
  remove.Int(1, Owner);
  remove.Int(2, Item.GroupID);
  remove.Int(3, Item.ItemID);
  remove.Int(4, Item.ItemType);
  if (remove.Step() != SQLITE_DONE) return ListFailure();
  if (sqlite3_changes(db) == 0) return TListResult::NotFound;
  if (!Touch(Owner) || !transaction.Commit()) return ListFailure();
  return TListResult::Done;
}

// Reads the account's stamp first, so a missing account gives NotFound before any items are read.
TStoreResult TContactStore::Items(std::uint32_t Owner, std::vector<TListItem>& Items, std::uint32_t& Changed) {
  sqlite3* db = Accounts.Handle();
  {
    TStatement stamp(db, "SELECT list_changed FROM accounts WHERE uin = ?");
    if (!stamp) return Failure();
    stamp.Int(1, Owner);
    const int step = stamp.Step();
    if (step == SQLITE_DONE) return TStoreResult::NotFound;
    if (step != SQLITE_ROW) return Failure();
    Changed = static_cast<std::uint32_t>(stamp.Number(0));
  }
  TStatement select(db,
                    "SELECT name, group_id, item_id, type, nick, awaiting_auth, extra FROM list_items "
                    "WHERE owner = ? ORDER BY rowid LIMIT ?");
  if (!select) return Failure();
  select.Int(1, Owner);
  select.Int(2, static_cast<std::int64_t>(Limit));
  // Cleared only after the stamp is read. A step failing midway leaves the rows read so far in
  // Items.
  Items.clear();
  for (;;) {
    const int step = select.Step();
    if (step == SQLITE_DONE) return TStoreResult::Ok;
    if (step != SQLITE_ROW) return Failure();
    TListItem item;
    item.Name = select.Text(0);
    item.GroupID = static_cast<std::uint16_t>(select.Number(1));
    item.ItemID = static_cast<std::uint16_t>(select.Number(2));
    item.ItemType = static_cast<std::uint16_t>(select.Number(3));
    item.Nick = select.Text(4);
    item.AwaitingAuth = select.Number(5) != 0;
    item.Extra = select.Text(6);
    Items.push_back(std::move(item));
  }
}

TStoreResult TContactStore::AuthRequired(std::uint32_t UIN, bool& Required) {
  TStatement select(Accounts.Handle(), "SELECT auth_required FROM accounts WHERE uin = ?");
  if (!select) return Failure();
  select.Int(1, UIN);
  const int step = select.Step();
  if (step == SQLITE_DONE) return TStoreResult::NotFound;
  if (step != SQLITE_ROW) return Failure();
  Required = select.Number(0) != 0;
  return TStoreResult::Ok;
}

TStoreResult TContactStore::SetAuthRequired(std::uint32_t UIN, bool Required) {
  TStatement update(Accounts.Handle(), "UPDATE accounts SET auth_required = ? WHERE uin = ?");
  if (!update) return Failure();
  update.Int(1, Required ? 1 : 0);
  update.Int(2, UIN);
  if (update.Step() != SQLITE_DONE) return Failure();
  // No account row touched means no such account.
  return sqlite3_changes(Accounts.Handle()) == 0 ? TStoreResult::NotFound : TStoreResult::Ok;
}

// Records the grant, then clears the awaiting mark on the grantee's buddy entry for the owner,
// which is named by the owner's decimal number (owner 12345 gives the name "12345"). A repeated
// grant is ignored by INSERT OR IGNORE.
TStoreResult TContactStore::Grant(std::uint32_t Owner, std::uint32_t Grantee) {
  sqlite3* db = Accounts.Handle();
  TTransaction transaction(db);
  if (!transaction) return Failure();
  TStatement insert(db, "INSERT OR IGNORE INTO grants (owner, grantee) VALUES (?, ?)");
  if (!insert) return Failure();
  insert.Int(1, Owner);
  insert.Int(2, Grantee);
  if (insert.Step() != SQLITE_DONE) return Failure();
  TStatement unmark(db,
                    "UPDATE list_items SET awaiting_auth = 0 WHERE owner = ? AND name = ? AND type = 0 "
                    "AND awaiting_auth != 0");
  if (!unmark) return Failure();
  unmark.Int(1, Grantee);
  unmark.Blob(2, std::to_string(Owner));
  if (unmark.Step() != SQLITE_DONE) return Failure();
  // The grantee's stamp moves only when a mark was actually cleared, so an unchanged list keeps
  // its time.
  if (sqlite3_changes(db) != 0 && !Touch(Grantee)) return Failure();
  if (!transaction.Commit()) return Failure();
  return TStoreResult::Ok;
}

TStoreResult TContactStore::Revoke(std::uint32_t Owner, std::uint32_t Grantee) {
  TStatement remove(Accounts.Handle(), "DELETE FROM grants WHERE owner = ? AND grantee = ?");
  if (!remove) return Failure();
  remove.Int(1, Owner);
  remove.Int(2, Grantee);
  // Returns Ok whether or not a grant existed.
  return remove.Step() == SQLITE_DONE ? TStoreResult::Ok : Failure();
}

TStoreResult TContactStore::Grantees(std::uint32_t Owner, std::set<std::uint32_t>& Grantees) {
  TStatement select(Accounts.Handle(), "SELECT grantee FROM grants WHERE owner = ?");
  if (!select) return Failure();
  select.Int(1, Owner);
  // Cleared before reading, so the set holds exactly the stored grantees unless a step fails.
  Grantees.clear();
  for (;;) {
    const int step = select.Step();
    if (step == SQLITE_DONE) return TStoreResult::Ok;
    if (step != SQLITE_ROW) return Failure();
    Grantees.insert(static_cast<std::uint32_t>(select.Number(0)));
  }
}

TStoreResult TContactStore::Ask(std::uint32_t Owner, std::uint32_t Requester, const std::string& Reason) {
  // The count and the insertion in one statement; a repeated request replaces its reason.
  TStatement insert(Accounts.Handle(),
                    "INSERT INTO auth_requests (owner, requester, reason, sent) "
                    "SELECT ?1, ?2, ?3, strftime('%s','now') "
                    "WHERE (SELECT COUNT(*) FROM auth_requests WHERE owner = ?1) < ?4 "
                    "OR EXISTS (SELECT 1 FROM auth_requests WHERE owner = ?1 AND requester = ?2) "
                    "ON CONFLICT (owner, requester) DO UPDATE SET reason = excluded.reason");
  if (!insert) return Failure();
  insert.Int(1, Owner);
  insert.Int(2, Requester);
  insert.Blob(3, Reason);
  insert.Int(4, static_cast<std::int64_t>(Limit));
  if (insert.Step() != SQLITE_DONE) return Failure();
  // Zero changes means the WHERE clause filtered out the row: the owner's queue is full.
  if (sqlite3_changes(Accounts.Handle()) == 0) {
    Why = "too many requests wait for " + std::to_string(Owner);
    return TStoreResult::Exhausted;
  }
  return TStoreResult::Ok;
}

TStoreResult TContactStore::Pending(std::uint32_t Owner, std::vector<TAuthRequest>& Requests) {
  TStatement select(Accounts.Handle(),
                    "SELECT requester, reason FROM auth_requests WHERE owner = ? ORDER BY rowid LIMIT ?");
  if (!select) return Failure();
  select.Int(1, Owner);
  select.Int(2, static_cast<std::int64_t>(Limit));
  Requests.clear();
  for (;;) {
    const int step = select.Step();
    if (step == SQLITE_DONE) return TStoreResult::Ok;
    if (step != SQLITE_ROW) return Failure();
    Requests.push_back({static_cast<std::uint32_t>(select.Number(0)), select.Text(1)});
  }
}

TStoreResult TContactStore::Answered(std::uint32_t Owner, std::uint32_t Requester) {
  TStatement remove(Accounts.Handle(), "DELETE FROM auth_requests WHERE owner = ? AND requester = ?");
  if (!remove) return Failure();
  remove.Int(1, Owner);
  remove.Int(2, Requester);
  // Returns Ok even when there was no such request.
  return remove.Step() == SQLITE_DONE ? TStoreResult::Ok : Failure();
}

}  // namespace icq::server
