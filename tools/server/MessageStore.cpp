// Offline messages in SQLite: prepared statements, a per-account limit, oldest first.
#include "tools/server/MessageStore.h"

#include "tools/server/Statement.h"

#include <sqlite3.h>

namespace icq::server {

// Limit is taken as given: with 0 every Store returns Exhausted, because COUNT(*) < 0 never holds,
// and Pending returns no rows under LIMIT 0.
TMessageStore::TMessageStore(TAccountStore& Accounts, std::size_t Limit) : Accounts(Accounts), Limit(Limit) {}

// Handle() may be null when the database is not open; sqlite3_errmsg is then not called and a
// fixed text goes into Why.
TStoreResult TMessageStore::Failure() {
  sqlite3* db = Accounts.Handle();
  Why = db ? sqlite3_errmsg(db) : "the database is not open";
  return TStoreResult::Failed;
}

TStoreResult TMessageStore::Store(std::uint32_t Recipient, const TStoredMessage& Message) {
  sqlite3* db = Accounts.Handle();
  // The length is checked before the database is touched, so an oversized text is Exhausted rather
  // than Failed, even when no database is open.
  if (Message.Text.size() > MaxStoredText) {
    Why = "the text is longer than " + std::to_string(MaxStoredText) + " bytes";
    return TStoreResult::Exhausted;
  }
  // The count and the insertion in one statement, so that the limit holds without a
  // separate transaction.
  TStatement insert(db,
                    "INSERT INTO offline_messages (recipient, sender, sent, type, text) "
                    "SELECT ?1, ?2, ?3, ?4, ?5 "
                    "WHERE (SELECT COUNT(*) FROM offline_messages WHERE recipient = ?1) < ?6");
  if (!insert) return Failure();
  // The same ?1 is both the new row's recipient and the recipient counted in the WHERE clause, so
  // one binding serves both.
  sqlite3_bind_int64(*insert, 1, static_cast<sqlite3_int64>(Recipient));
  sqlite3_bind_int64(*insert, 2, static_cast<sqlite3_int64>(Message.Sender));
  sqlite3_bind_int64(*insert, 3, static_cast<sqlite3_int64>(Message.Time));
  sqlite3_bind_int(*insert, 4, Message.Type);
  sqlite3_bind_blob(*insert, 5, Message.Text.data(), static_cast<int>(Message.Text.size()), SQLITE_TRANSIENT);
  sqlite3_bind_int64(*insert, 6, static_cast<sqlite3_int64>(Limit));
  // An INSERT ... SELECT whose WHERE filters out its row still steps to SQLITE_DONE, so a full
  // store has to be told apart by the change count below.
  if (sqlite3_step(*insert) != SQLITE_DONE) return Failure();
  // sqlite3_changes counts the rows changed by the last statement on this connection: 0 means the
  // count check failed, e.g. with Limit 1000 and 1000 messages already kept for Recipient.
  if (sqlite3_changes(db) == 0) {
    Why = "the store of " + std::to_string(Recipient) + " is full";
    return TStoreResult::Exhausted;
  }
  return TStoreResult::Ok;
}

TStoreResult TMessageStore::Pending(std::uint32_t Recipient, std::vector<TStoredMessage>& Messages) {
  TStatement select(Accounts.Handle(),
                    "SELECT id, sender, sent, type, text FROM offline_messages WHERE recipient = ? ORDER BY id LIMIT ?");
  if (!select) return Failure();
  sqlite3_bind_int64(*select, 1, static_cast<sqlite3_int64>(Recipient));
  // At most Limit rows come back, in ascending id order; rows past that stay in the table until
  // Delete removes earlier ones.
  sqlite3_bind_int64(*select, 2, static_cast<sqlite3_int64>(Limit));
  // Messages is cleared only once the statement is prepared and bound, so a prepare failure leaves
  // the caller's vector untouched; a step failing midway leaves the rows read so far in it.
  Messages.clear();
  for (;;) {
    const int step = sqlite3_step(*select);
    if (step == SQLITE_DONE) return TStoreResult::Ok;
    if (step != SQLITE_ROW) return Failure();
    TStoredMessage message;
    message.Id = sqlite3_column_int64(*select, 0);
    message.Sender = static_cast<std::uint32_t>(sqlite3_column_int64(*select, 1));
    message.Time = sqlite3_column_int64(*select, 2);
    message.Type = static_cast<std::uint16_t>(sqlite3_column_int(*select, 3));
    const auto* text = static_cast<const char*>(sqlite3_column_blob(*select, 4));
    const int size = sqlite3_column_bytes(*select, 4);
    // sqlite3_column_blob gives null for an empty or NULL text, so the check avoids assigning from
    // a null pointer and leaves Text empty.
    if (text && size > 0) message.Text.assign(text, static_cast<std::size_t>(size));
    // A text over the limit (written by hand) would not fit a reply frame.
    if (message.Text.size() > MaxStoredText) message.Text.resize(MaxStoredText);
    Messages.push_back(std::move(message));
  }
}

TStoreResult TMessageStore::Delete(std::uint32_t Recipient, std::int64_t UpTo) {
  TStatement remove(Accounts.Handle(), "DELETE FROM offline_messages WHERE recipient = ? AND id <= ?");
  if (!remove) return Failure();
  sqlite3_bind_int64(*remove, 1, static_cast<sqlite3_int64>(Recipient));
  sqlite3_bind_int64(*remove, 2, static_cast<sqlite3_int64>(UpTo));
  // Ok also when no row matched, e.g. when the messages were already deleted.
  if (sqlite3_step(*remove) != SQLITE_DONE) return Failure();
  return TStoreResult::Ok;
}

}  // namespace icq::server
