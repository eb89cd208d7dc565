// The server's messaging pieces without sockets: the database layout and its migration,
// the offline store's limits, and the readers of message requests on cut input.
#include "tests/server/SchemaFixture.h"

#include "tools/server/AccountStore.h"
#include "tools/server/MessageStore.h"
#include "tools/server/Messages.h"
#include "tools/server/Schema.h"

#include "icqworks/MessageRequests.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace servertest {
namespace {

using namespace icq::server;

TEST(DatabaseLayout, AFileFromBeforeVersionsKeepsItsAccountsAndGainsTheMessageStore) {
  QTemporaryDir folder;
  const std::string path = folder.filePath("old.db").toStdString();
  ASSERT_TRUE(ExecOn(path,
                     "CREATE TABLE accounts (uin INTEGER PRIMARY KEY, salt BLOB NOT NULL, iterations INTEGER NOT NULL,"
                     " hash BLOB NOT NULL, created INTEGER NOT NULL);"
                     "INSERT INTO accounts VALUES (100000, x'0102', 1000, x'0304', 0)"));
  {
    TAccountStore accounts(path);
    ASSERT_TRUE(accounts.IsOpen()) << accounts.Error();
    TPasswordHash hash;
    EXPECT_EQ(accounts.Find(100000, hash), TStoreResult::Ok);
    EXPECT_EQ(hash.Iterations, 1000);
    TMessageStore messages(accounts);
    TStoredMessage message;
    message.Text = "kept";
    EXPECT_EQ(messages.Store(100000, message), TStoreResult::Ok) << messages.Error();
  }
  EXPECT_EQ(UserVersion(path), SchemaVersion);
  // Opening again changes nothing.
  TAccountStore again(path);
  ASSERT_TRUE(again.IsOpen()) << again.Error();
  TMessageStore messages(again);
  std::vector<TStoredMessage> pending;
  EXPECT_EQ(messages.Pending(100000, pending), TStoreResult::Ok);
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].Text, "kept");
}

TEST(DatabaseLayout, AFileOfANewerServerIsNotOpened) {
  QTemporaryDir folder;
  const std::string path = folder.filePath("new.db").toStdString();
  ASSERT_TRUE(ExecOn(path, "PRAGMA user_version = 99"));
  TAccountStore accounts(path);
  EXPECT_FALSE(accounts.IsOpen());
  EXPECT_NE(accounts.Error().find("newer"), std::string::npos) << accounts.Error();
  EXPECT_EQ(UserVersion(path), 99);
}

TEST(OfflineStore, KeepsAtMostTheLimitPerAccountOldestFirstAndDeletesWhatWasDelivered) {
  TAccountStore accounts(":memory:");
  ASSERT_TRUE(accounts.IsOpen());
  TMessageStore store(accounts, 2);
  auto message = [](std::uint32_t Sender, std::string Text) {
    TStoredMessage m;
    m.Sender = Sender;
    m.Time = 1700000000;
    m.Text = std::move(Text);
    return m;
  };
  EXPECT_EQ(store.Store(7, message(1, "first")), TStoreResult::Ok);
  EXPECT_EQ(store.Store(7, message(2, "second")), TStoreResult::Ok);
  EXPECT_EQ(store.Store(7, message(3, "third")), TStoreResult::Exhausted);
  EXPECT_EQ(store.Store(8, message(3, std::string(MaxStoredText + 1, 'x'))), TStoreResult::Exhausted);
  EXPECT_EQ(store.Store(8, message(3, std::string(MaxStoredText, 'x'))), TStoreResult::Ok);

  std::vector<TStoredMessage> pending;
  ASSERT_EQ(store.Pending(7, pending), TStoreResult::Ok);
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_EQ(pending[0].Text, "first");
  EXPECT_EQ(pending[1].Sender, 2u);
  // A message kept after the delivery stays when the delivered ones are deleted.
  const std::int64_t delivered = pending[1].Id;
  ASSERT_EQ(store.Delete(7, pending[0].Id), TStoreResult::Ok);
  EXPECT_EQ(store.Store(7, message(4, "later")), TStoreResult::Ok);
  ASSERT_EQ(store.Delete(7, delivered), TStoreResult::Ok);
  ASSERT_EQ(store.Pending(7, pending), TStoreResult::Ok);
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].Text, "later");
  ASSERT_EQ(store.Pending(8, pending), TStoreResult::Ok);
  EXPECT_EQ(pending.size(), 1u);

  // The stored message as the recipient receives it fits one frame even at the limit.
  std::uint16_t seq = 1;
  EXPECT_FALSE(BuildOfflineMessage(8, 0, 0, pending[0], seq).empty());
  EXPECT_EQ(seq, 2);
}

std::string Body(const icq::TPacketBuffer& Buf) {
  return std::string(reinterpret_cast<const char*>(Buf.Data) + 16, Buf.Len - 16u);
}

TEST(MessageReaders, ReadWhatTheClientWritesAndRefuseEveryCutOfIt) {
  icq::TPacketBuffer buf;
  std::uint16_t seq = 0;
  ASSERT_TRUE(icq::BuildSendMessage(buf, 0x0102030405060708u, 4242, "Ca\x80", seq));
  const std::string plain = Body(buf);
  ASSERT_TRUE(icq::BuildAdvancedMessage(buf, 1, 4242, icq::MsgTypeText, 1, "hi", seq));
  const std::string advanced = Body(buf);

  TMessageRequest request;
  ASSERT_TRUE(ParseMessageRequest(plain, request));
  EXPECT_EQ(request.Channel, 1);
  EXPECT_EQ(request.Recipient, 4242u);
  EXPECT_TRUE(request.StoreIfOffline);
  EXPECT_EQ(request.Head, plain.substr(0, 10));
  EXPECT_EQ(PlainMessageText(std::string_view(request.MessageTlv).substr(4)), "Ca\x80");
  ASSERT_TRUE(ParseMessageRequest(advanced, request));
  EXPECT_EQ(request.Channel, 2);
  EXPECT_FALSE(request.StoreIfOffline);
  EXPECT_EQ(request.MessageTlv.substr(0, 2), std::string("\x00\x05", 2));

  for (const std::string& whole : {plain, advanced}) {
    ASSERT_TRUE(ParseMessageRequest(whole, request));
    const std::size_t messageEnd = whole.find(request.MessageTlv) + request.MessageTlv.size();
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
      // Each cut in a buffer of its own size, so that a read past it is caught. A cut
      // between two TLVs after the message TLV is a whole request of its own.
      const std::string part = whole.substr(0, cut);
      if (ParseMessageRequest(part, request)) {
        EXPECT_GE(cut, messageEnd) << cut;
      }
    }
  }

  // A UCS-2 text is converted; a character Windows-1252 lacks becomes "?".
  const std::string ucs2Text("\x01\x01\x00\x0A\x00\x02\x00\x00\x00\xE9\x26\x03\x20\xAC", 14);
  EXPECT_EQ(PlainMessageText(std::string("\x05\x01\x00\x01\x01", 5) + ucs2Text), "\xE9?\x80");
  EXPECT_EQ(PlainMessageText(std::string("\x01\x01\x00\x03\x00\x00\x00", 7)), std::nullopt);

  TMessageAck ack;
  EXPECT_FALSE(ParseMessageAck(std::string(10, '\0'), ack));
  // The acknowledgement views the body it was read from: the body outlives it.
  const std::string ackBody = std::string(10, '\0') + "\x03" "123" + "rest";
  ASSERT_TRUE(ParseMessageAck(ackBody, ack));
  EXPECT_EQ(ack.Sender, 123u);
  EXPECT_EQ(ack.Rest, "rest");
}

}  // namespace
}  // namespace servertest
