// The server-stored contact list, authorization and presence rules, spoken as raw frames
// by scripted clients signed on to an in-process server; the database layout's step to
// contact lists; the contact request readers on cut input.
#include "tests/server/SchemaFixture.h"
#include "tests/server/ServerFixture.h"

#include "tests/support/EventLoop.h"
#include "tools/server/ContactRequests.h"
#include "tools/server/ContactStore.h"
#include "tools/server/MessageStore.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace servertest {
namespace {

using namespace icq::server;

// Writes a 16-bit value big-endian; for example, Be16(0x0102) gives the bytes 01 02. Be32 joins
// the high half and the low half the same way.
std::string Be16(std::uint16_t Value) { return {static_cast<char>(Value >> 8), static_cast<char>(Value & 0xFF)}; }
std::string Be32(std::uint32_t Value) { return Be16(static_cast<std::uint16_t>(Value >> 16)) + Be16(Value & 0xFFFF); }
// Str8 and Str16 prefix a text with its length in one byte or in two big-endian bytes.
std::string Str8(const std::string& Text) { return static_cast<char>(Text.size()) + Text; }
std::string Str16(const std::string& Text) { return Be16(static_cast<std::uint16_t>(Text.size())) + Text; }
// These eight bytes open every list-change answer body (Codes checks this) and several other
// expected bodies below.
const std::string Extension("\x00\x06\x00\x01\x00\x02\x00\x02", 8);

/// One list item as a client writes it.
std::string Item(const std::string& Name, std::uint16_t Group, std::uint16_t Id, std::uint16_t Type,
                 const std::string& Tlvs = "") {
  // Item layout: the name with a 16-bit length, then the group id, item id and type, each 16-bit,
  // then the TLV block with its own 16-bit length.
  return Str16(Name) + Be16(Group) + Be16(Id) + Be16(Type) + Str16(Tlvs);
}
std::string Nick(const std::string& Text) { return Tlv(0x0131, Text); }
// The nickname TLV 0x0131 and the empty TLV 0x0066 are read back by ParseListItems as Nick and
// AwaitingAuth.
const std::string Awaiting = Tlv(0x0066, "");

/// A raw signed-on client that reads list-change codes and presence notifications.
class TListUser : public TRawUser {
 public:
  using TRawUser::TRawUser;
  /// The codes of the Nth list-change answer.
  std::string Codes(std::size_t N) {
    // Returns "none" if the (N+1)th answer of 0x0013/0x000E never arrives, so the EXPECT_EQ
    // comparison fails visibly instead of hanging. Each 16-bit code after the eight-byte prefix is
    // printed in uppercase hex and separated by spaces; for example, codes 0000 and 000E give "0
    // E". An odd trailing byte is ignored.
    if (!WaitFor(0x0013, 0x000E, N + 1)) return "none";
    std::string body = Bodies(0x0013, 0x000E)[N];
    EXPECT_EQ(body.substr(0, 8), Extension);
    std::string codes;
    for (std::size_t at = 8; at + 1 < body.size(); at += 2) {
      char text[8];
      // Eight bytes are enough for a space, up to four hex digits and the terminating zero.
      std::snprintf(text, sizeof text, "%s%X", codes.empty() ? "" : " ",
                    static_cast<std::uint8_t>(body[at]) << 8 | static_cast<std::uint8_t>(body[at + 1]));
      codes += text;
    }
    return codes;
  }
  /// Online and offline notifications received, as "on N STATUS" and "off N".
  std::vector<std::string> Presence() {
    // Walks every frame received so far. Each frame has a six-byte header whose bytes 4 and 5 give
    // the data length big-endian, and the walk stops at an incomplete frame. Only family 3 data is
    // kept. The uin's length is the byte at offset 10, and the uin starts at offset 11.
    Collect();
    std::vector<std::string> seen;
    const std::string& in = Received();
    for (std::size_t at = 0; at + 6 <= in.size();) {
      const std::size_t length = static_cast<std::uint8_t>(in[at + 4]) << 8 | static_cast<std::uint8_t>(in[at + 5]);
      if (at + 6 + length > in.size()) break;
      const std::string data = in.substr(at + 6, length);
      at += 6 + length;
      if (data.size() < 11 || data.substr(0, 2) != Be16(3)) continue;
      const std::string uin = data.substr(11, static_cast<std::uint8_t>(data[10]));
      if (data.substr(2, 2) == Be16(0x0C)) seen.push_back("off " + uin);
      if (data.substr(2, 2) != Be16(0x0B)) continue;
      // Subtype 0x0B is online. Its status is the value of TLV 6 (length 4) found after the uin,
      // of which the last two bytes are read. For example, the value 00 00 01 00 gives "on N 256".
      const auto status = data.find(std::string("\x00\x06\x00\x04", 4), 11 + uin.size());
      seen.push_back("on " + uin + " " + std::to_string(static_cast<std::uint8_t>(data[status + 6]) << 8 |
                                                         static_cast<std::uint8_t>(data[status + 7])));
    }
    return seen;
  }
};

class Contacts : public ::testing::Test {
 protected:
  void Start(TServerSettings Settings = InProcessSettings()) {
    // The old server is destroyed before the new one is built, so two servers never run at once.
    // Restarting on the same database depends on this.
    Server.reset();
    Server = std::make_unique<TServer>(Settings);
    ASSERT_TRUE(Server->Start()) << Server->Error();
  }
  // Every test starts on default settings. Tests that need others call Start again, replacing this
  // server.
  void SetUp() override { Start(); }
  /// A new account, registered through the login service.
  std::uint32_t Account() {
    TTestClient registrar;
    const std::uint32_t uin = registrar.RegisterAndWait(Server->LoginPort(), "pw");
    EXPECT_NE(uin, 0u);
    return uin;
  }
  std::unique_ptr<TListUser> SignOn(std::uint32_t UIN, std::uint32_t Status = 0, const std::string& Direct = "") {
    // Waits until the server counts one more user online, so the user is signed on before the test
    // sends anything. Status and Direct are given to TListUser at sign-on.
    const std::size_t before = Server->Session().Online();
    auto user = std::make_unique<TListUser>(*Server, UIN, Status, Direct);
    EXPECT_TRUE(icqtest::WaitUntil([&] { return Server->Session().Online() == before + 1; }));
    return user;
  }
  /// Waits until no more presence arrives for a moment, through a round trip.
  void Settle(TListUser& User) {
    // Sends 0x0013/0x0002 and waits for one more 0x0003 answer. Once it arrives, the server has
    // handled every command this user sent before it.
    const std::size_t before = User.Bodies(0x0013, 0x0003).size();
    User.Command(0x0013, 0x0002, "");
    ASSERT_TRUE(User.WaitFor(0x0013, 0x0003, before + 1));
  }

  std::unique_ptr<TServer> Server;
};

// Each step sends one change (0x08, 0x09 or 0x0A) and expects one code per item, in item order.
// Bob needs a grant; "free" does not. Re-adding Bob under another id while he is stored and
// waiting gives 3, as does the group again. A name that is not a number gives A. Updating or
// deleting an item that is not stored gives 2.
TEST_F(Contacts, ListChangesAnswerOneCodePerItem) {
  const std::uint32_t a = Account(), b = Account(), free = Account();
  ASSERT_EQ(Server->Contacts().SetAuthRequired(free, false), TStoreResult::Ok);
  auto user = SignOn(a);
  const std::string B = std::to_string(b), F = std::to_string(free);
  const struct {
    std::uint16_t SubType;
    std::string Items;
    std::string Codes;
  } steps[] = {
      {0x08, Item("Amis", 5, 0, 1), "0"},
      {0x08, Item(B, 5, 7, 0, Nick("Bea")), "E"},                                       // authorization required
      {0x08, Item(B, 5, 7, 0, Nick("Bea") + Awaiting) + Item(F, 5, 8, 0), "0 0"},       // waiting; no grant needed
      {0x08, Item(B, 5, 9, 0, Awaiting) + Item("Amis", 5, 0, 1) + Item("12ab", 5, 10, 0), "3 3 A"},  // same name, same ids
      {0x08, Item("4000000000", 5, 11, 0) + Item(B, 0, 12, 0, Tlv(0x0131, "x").substr(0, 4)), "2 A"},
      {0x09, Item(F, 5, 8, 0, Nick("Free")) + Item(F, 5, 99, 0), "0 2"},
      {0x0A, Item(F, 5, 8, 0) + Item(F, 5, 8, 0), "0 2"},
      {0x08, Item(B, 5, 20, 0).substr(0, 9), "A"},  // cut short
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    user->Command(0x0013, 0x0011, "");
    // Each change sits between 0x0011 and 0x0012 and carries its own request id, 0x100 plus the
    // step number. Codes(i) then reads the i-th answer.
    user->Command(0x0013, steps[i].SubType, steps[i].Items, 0x100 + static_cast<std::uint32_t>(i));
    user->Command(0x0013, 0x0012, "");
    EXPECT_EQ(user->Codes(i), steps[i].Codes) << "step " << i;
  }
  // The list: the group and the contact waiting for authorization, with its nickname.
  user->Command(0x0013, 0x0004, "");
  ASSERT_TRUE(user->WaitFor(0x0013, 0x0006));
  const std::string list = user->Bodies(0x0013, 0x0006)[0];
  const std::string items = Item("Amis", 5, 0, 1) + Item(B, 5, 7, 0, Nick("Bea") + Awaiting);
  ASSERT_EQ(list.size(), 8 + 3 + items.size() + 4);
  EXPECT_EQ(list.substr(0, 11), Extension + std::string("\x00\x00\x02", 3));
  EXPECT_EQ(list.substr(11, items.size()), items);
  const std::string stamp = list.substr(11 + items.size());
  // Asked with the time and count of its copy, the client hears it is current; else the list.
  user->Command(0x0013, 0x0005, stamp + Be16(2));
  ASSERT_TRUE(user->WaitFor(0x0013, 0x000F));
  EXPECT_EQ(user->Bodies(0x0013, 0x000F)[0], Extension + stamp + Be16(2));
  user->Command(0x0013, 0x0005, stamp + Be16(3));
  ASSERT_TRUE(user->WaitFor(0x0013, 0x0006, 2));
}

TEST_F(Contacts, EveryListHasItsLimit) {
  auto settings = InProcessSettings();
  // With a limit of 2, the first two groups are accepted and the third is refused with code C.
  settings.ListLimit = 2;
  Start(settings);
  auto user = SignOn(Account());
  user->Command(0x0013, 0x0008, Item("A", 1, 0, 1) + Item("B", 2, 0, 1) + Item("C", 3, 0, 1));
  EXPECT_EQ(user->Codes(0), "0 0 C");
}

TEST_F(Contacts, AuthorizationRoadAndWhoSeesWhom) {
  const std::uint32_t a = Account(), b = Account(), c = Account();
  const std::string A = std::to_string(a), B = std::to_string(b), C = std::to_string(c);
  // B announces its direct-connection information.
  const std::string direct = std::string("\x7F\x00\x00\x01\x00\x00\x12\x34\x04\x00\x08", 11) + std::string(26, '\x01');
  auto ub = SignOn(b, 0, direct);
  auto ua = SignOn(a);
  auto uc = SignOn(c);
  // A and C each send B's uin with 0x0003/0x0004. Without a grant this alone shows them nothing of
  // B.
  ua->Command(0x0003, 0x0004, Str8(B));
  uc->Command(0x0003, 0x0004, Str8(B));
  // Without B's grant, neither sees B.
  ua->Command(0x0013, 0x0018, Str8(B) + Str16("C'est Ann") + Be16(0));
  uc->Command(0x0013, 0x0018, Str8(B) + Str16("moi") + Be16(0));
  ASSERT_TRUE(ub->WaitFor(0x0013, 0x0019, 2));
  EXPECT_EQ(ub->Bodies(0x0013, 0x0019)[0], Extension + Str8(A) + std::string("\x09\x00", 2) + "C'est Ann" + Be16(0));
  // B grants A and refuses C.
  ub->Command(0x0013, 0x001A, Str8(A) + std::string("\x01", 1) + Str16("") + Be16(0));
  ub->Command(0x0013, 0x001A, Str8(C) + std::string("\x00", 1) + Str16("non") + Be16(0));
  ASSERT_TRUE(ua->WaitFor(0x0013, 0x001B));
  EXPECT_EQ(ua->Bodies(0x0013, 0x001B)[0], Extension + Str8(B) + std::string("\x01\x00\x00", 3));
  ASSERT_TRUE(uc->WaitFor(0x0013, 0x001B));
  EXPECT_EQ(uc->Bodies(0x0013, 0x001B)[0], Extension + Str8(B) + std::string("\x00\x00\x03non", 6));
  // The grant alone makes A see B online.
  ASSERT_TRUE(ua->WaitFor(0x0003, 0x000B));
  // The online notification: direct-connection information, address, status, then the rest.
  const std::string online = ua->Bodies(0x0003, 0x000B)[0];
  // The TLVs start after the uin's length byte, the uin and four more bytes. Then come TLV 0x0C
  // with the direct information, TLV 0x0A with the four address bytes, and TLV 6 with status 0.
  const std::size_t tlvs = 1 + B.size() + 4;
  EXPECT_EQ(online.substr(tlvs, 4), std::string("\x00\x0C\x00\x25", 4));
  EXPECT_EQ(online.substr(tlvs + 4, 37), direct);
  EXPECT_EQ(online.substr(tlvs + 41, 8), std::string("\x00\x0A\x00\x04\x7F\x00\x00\x01", 8));
  EXPECT_EQ(online.substr(tlvs + 49, 8), std::string("\x00\x06\x00\x04\x00\x00\x00\x00", 8));

  // Status change; invisible without A on the visible list; with it; A denied; departure.
  ub->Command(0x0001, 0x001E, Tlv(6, Be32(0x01)));
  ub->Command(0x0001, 0x001E, Tlv(6, Be32(0x100)));
  Settle(*ub);
  ub->Command(0x0009, 0x0005, Str8(A));
  Settle(*ub);
  ub->Command(0x0009, 0x0006, Str8(A));
  ub->Command(0x0001, 0x001E, Tlv(6, Be32(0x00)));
  Settle(*ub);
  ub->Command(0x0009, 0x0007, Str8(A));
  Settle(*ub);
  ub->Command(0x0009, 0x0008, Str8(A));
  Settle(*ub);
  ub.reset();
  EXPECT_TRUE(icqtest::WaitUntil([&] { return ua->Presence().size() == 9; }));
  EXPECT_EQ(ua->Presence(), (std::vector<std::string>{"on " + B + " 0", "on " + B + " 1", "off " + B,
                                                      "on " + B + " 256", "off " + B, "on " + B + " 0", "off " + B,
                                                      "on " + B + " 0", "off " + B}));
  Settle(*uc);
  // C, refused, received no presence for B at any point.
  EXPECT_TRUE(uc->Presence().empty());
}

TEST_F(Contacts, RequestsWaitForTheOwnerAndAnAccountWithoutAuthorizationHearsItWasAdded) {
  const std::uint32_t a = Account(), b = Account(), free = Account();
  ASSERT_EQ(Server->Contacts().SetAuthRequired(free, false), TStoreResult::Ok);
  auto ua = SignOn(a);
  // B is not signed on yet, so A's request must be kept until B signs on. Settle makes sure it has
  // been handled.
  ua->Command(0x0013, 0x0018, Str8(std::to_string(b)) + Str16("hello") + Be16(0));
  Settle(*ua);
  auto ufree = SignOn(free);
  // "free" needs no grant, so the add succeeds with code 0. "free" then hears in 0x001C that A
  // added it, and A sees it online.
  ua->Command(0x0013, 0x0008, Item(std::to_string(free), 1, 1, 0));
  EXPECT_EQ(ua->Codes(0), "0");
  ASSERT_TRUE(ufree->WaitFor(0x0013, 0x001C));
  EXPECT_EQ(ufree->Bodies(0x0013, 0x001C)[0], Extension + Str8(std::to_string(a)));
  ASSERT_TRUE(ua->WaitFor(0x0003, 0x000B));  // no grant needed to see it
  auto ub = SignOn(b);
  ASSERT_TRUE(ub->WaitFor(0x0013, 0x0019));
  // The kept request reaches B at sign-on with its reason and a little-endian length of 5.
  EXPECT_EQ(ub->Bodies(0x0013, 0x0019)[0],
            Extension + Str8(std::to_string(a)) + std::string("\x05\x00", 2) + "hello" + Be16(0));
}

TEST_F(Contacts, ListsAndGrantsSurviveARestart) {
  QTemporaryDir folder;
  auto settings = InProcessSettings();
  settings.Database = folder.filePath("server.db").toStdString();
  Start(settings);
  const std::uint32_t a = Account(), b = Account();
  const std::string B = std::to_string(b);
  {
    auto ua = SignOn(a);
    auto ub = SignOn(b);
    // B grants A before A has asked; the grant alone is stored and used.
    ub->Command(0x0013, 0x001A, Str8(std::to_string(a)) + std::string("\x01", 1) + Str16("") + Be16(0));
    Settle(*ub);
    ua->Command(0x0013, 0x0008, Item("Amis", 5, 0, 1) + Item(B, 5, 7, 0, Nick("Bea")));
    EXPECT_EQ(ua->Codes(0), "0 0");
  }
  // Same settings, so the new server opens the same file. Bytes 8 onward of the list must still
  // hold the count 2 and both items.
  Start(settings);
  auto ua = SignOn(a);
  ua->Command(0x0013, 0x0004, "");
  ASSERT_TRUE(ua->WaitFor(0x0013, 0x0006));
  const std::string items = Item("Amis", 5, 0, 1) + Item(B, 5, 7, 0, Nick("Bea"));
  EXPECT_EQ(ua->Bodies(0x0013, 0x0006)[0].substr(8, 3 + items.size()), std::string("\x00\x00\x02", 3) + items);
  // The stored contact and the grant: B's sign-on reaches A.
  auto ub = SignOn(b);
  ASSERT_TRUE(ua->WaitFor(0x0003, 0x000B));
}

// A version-2 file written by hand, with user_version 2 and no contact tables, must reach the
// current layout. Its accounts and offline messages must be kept, and its accounts must require
// authorization. changed starts at 1 so that reading 0 proves the store wrote it. Grant and Ask
// succeeding shows the contact tables now exist.
TEST(DatabaseLayout, AVersionTwoFileKeepsItsRowsAndItsAccountsRequireAuthorization) {
  QTemporaryDir folder;
  const std::string path = folder.filePath("v2.db").toStdString();
  ASSERT_TRUE(ExecOn(path,
                     "CREATE TABLE accounts (uin INTEGER PRIMARY KEY, salt BLOB NOT NULL, iterations INTEGER NOT NULL,"
                     " hash BLOB NOT NULL, created INTEGER NOT NULL);"
                     "CREATE TABLE offline_messages (id INTEGER PRIMARY KEY AUTOINCREMENT, recipient INTEGER NOT NULL,"
                     " sender INTEGER NOT NULL, sent INTEGER NOT NULL, type INTEGER NOT NULL, text BLOB NOT NULL);"
                     "CREATE INDEX offline_messages_recipient ON offline_messages (recipient, id);"
                     "INSERT INTO accounts VALUES (100000, x'0102', 1000, x'0304', 0);"
                     "INSERT INTO accounts VALUES (100001, x'0102', 1000, x'0304', 0);"
                     "INSERT INTO offline_messages (recipient, sender, sent, type, text)"
                     " VALUES (100000, 100001, 5, 1, 'kept');"
                     "PRAGMA user_version = 2"));
  TAccountStore accounts(path);
  ASSERT_TRUE(OpenedAtCurrentVersion(accounts));
  TPasswordHash hash;
  EXPECT_EQ(accounts.Find(100001, hash), TStoreResult::Ok);
  TMessageStore messages(accounts);
  std::vector<TStoredMessage> pending;
  ASSERT_EQ(messages.Pending(100000, pending), TStoreResult::Ok);
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].Text, "kept");
  TContactStore contacts(accounts);
  bool required = false;
  EXPECT_EQ(contacts.AuthRequired(100000, required), TStoreResult::Ok);
  EXPECT_TRUE(required);
  std::vector<TListItem> items;
  std::uint32_t changed = 1;
  EXPECT_EQ(contacts.Items(100000, items, changed), TStoreResult::Ok);
  EXPECT_TRUE(items.empty());
  EXPECT_EQ(changed, 0u);
  EXPECT_EQ(contacts.Grant(100000, 100001), TStoreResult::Ok);
  EXPECT_EQ(contacts.Ask(100001, 100000, "r"), TStoreResult::Ok);
}

// A list prefix parses only when it is empty, whole, or ends exactly after the first item. The
// unknown TLV 0x00C8 is kept in Extra.
TEST(ContactReaders, ReadNothingPastACutAndRefuseIt) {
  const std::string items = Item("123", 1, 2, 0, Nick("N") + Awaiting + Tlv(0x00C8, "xy")) + Item("G", 1, 0, 1);
  const std::string request = Str8("123") + Str16("why") + Be16(0);
  const std::string reply = Str8("123") + std::string("\x01", 1) + Str16("ok");
  for (std::size_t cut = 0; cut <= items.size(); ++cut) {
    std::vector<TListItem> read;
    const bool whole = ParseListItems(std::string_view(items).substr(0, cut), read);
    EXPECT_EQ(whole, cut == 0 || cut == items.size() || cut == items.size() - Item("G", 1, 0, 1).size()) << cut;
  }
  std::vector<TListItem> read;
  ASSERT_TRUE(ParseListItems(items, read));
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].Nick, "N");
  EXPECT_TRUE(read[0].AwaitingAuth);
  EXPECT_EQ(read[0].Extra, Tlv(0x00C8, "xy"));
  EXPECT_TRUE(read[0].Valid);
  // A TLV running past its item's block makes the item invalid, not the command.
  ASSERT_TRUE(ParseListItems(Item("1", 1, 2, 0, std::string("\x01\x31\x00\x09N", 5)), read));
  EXPECT_FALSE(read.back().Valid);
  for (std::size_t cut = 0; cut < request.size() - 2; ++cut) {
    std::uint32_t uin = 0;
    std::string reason;
    EXPECT_FALSE(ParseAuthRequest(std::string_view(request).substr(0, cut), uin, reason)) << cut;
  }
  std::uint32_t uin = 0;
  std::string reason;
  bool granted = false;
  ASSERT_TRUE(ParseAuthRequest(request, uin, reason));
  EXPECT_EQ(reason, "why");
  // The reply is 9 bytes: a length byte, three uin bytes, the grant byte, then the 16-bit reason.
  // Only cut 5, which ends right after the grant byte, or the whole reply parses.
  for (std::size_t cut = 0; cut < reply.size(); ++cut) {
    const bool whole = ParseAuthReply(std::string_view(reply).substr(0, cut), uin, granted, reason);
    EXPECT_EQ(whole, cut == 5) << cut;  // the reason may be absent, never cut
  }
  ASSERT_TRUE(ParseAuthReply(reply, uin, granted, reason));
  EXPECT_TRUE(granted);
  EXPECT_EQ(reason, "ok");
}

}  // namespace
}  // namespace servertest
