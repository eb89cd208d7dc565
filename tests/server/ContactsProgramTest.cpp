// caldrin-cli logins through caldrin-server: adding an account that needs its owner's
// authorization, asking for it, granting or refusing it, and the contact's presence as the
// others see it (sign-on, status, invisibility, departure), the list kept across a restart,
// a list too long for one frame.
#include "tests/cli/CliProcess.h"
#include "tests/server/ServerFixture.h"

#include "tests/support/EventLoop.h"
#include "tools/server/AccountStore.h"
#include "tools/server/ContactAnswers.h"
#include "tools/server/ContactStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace servertest {
namespace {

using clitest::TCliProcess;

// Ann can add Bob only after he grants her request. The first add is answered with code 14, the
// same value that ContactsTest reports as "E" for a contact needing authorization. After the
// request and the grant, the same add command succeeds.
TEST(ContactsProgram, AnAccountNeedingAuthorizationIsAddedOnceItsOwnerGrantsIt) {
  TServerProcess server({"--db", ":memory:"});
  ASSERT_TRUE(server.Started()) << server.Err();
  TTestClient first;
  const std::uint32_t ann = first.RegisterAndWait(server.Port(), "ann-pw");
  TTestClient second;
  const std::uint32_t bob = second.RegisterAndWait(server.Port(), "bob-pw");
  // A zero UIN is treated here as a failed registration, so both accounts must be real before
  // anyone signs on.
  ASSERT_NE(ann, 0u);
  ASSERT_NE(bob, 0u);
  auto a = SignOn(server, ann, "ann-pw");
  auto b = SignOn(server, bob, "bob-pw");

  // The list is asked for on the first change; the group is made, then the contact refused.
  const std::string add = "{\"cmd\":\"add\",\"uin\":\"" + Uin(bob) + "\",\"nick\":\"Bob\",\"group\":\"Amis\"}\n";
  // The program fetches Ann's stored list before its first change. It then creates the group
  // "Amis", which is answered with errorCode 0. Then it tries to add Bob, which is answered with
  // 14.
  a->Write(add);
  ASSERT_TRUE(a->WaitOutput("{\"errorCode\":14,\"event\":\"ListChangeReply\"}\n")) << a->Out();
  // The empty StoredContacts line proves the list was fetched before the change, and that it was
  // empty.
  EXPECT_NE(a->Out().find("{\"event\":\"StoredContacts\",\"items\":[]}\n"), std::string::npos) << a->Out();

  // The reason carries non-ASCII UTF-8 bytes, which must reach Bob byte for byte in his
  // AuthRequest event.
  a->Write("{\"cmd\":\"auth-request\",\"uin\":\"" + Uin(bob) +
           "\",\"reason\":\"C'est Ann, \xC3\xA0 bient\xC3\xB4t\"}\n");
  ASSERT_TRUE(b->WaitOutput("{\"event\":\"AuthRequest\",\"reason\":\"C'est Ann, \xC3\xA0 bient\xC3\xB4t\",\"uin\":\"" +
                            Uin(ann) + "\"}\n"))
      << b->Out();
  b->Write("{\"cmd\":\"auth-reply\",\"uin\":\"" + Uin(ann) + "\",\"grant\":true}\n");
  // Only the start of the AuthReply line is matched here. The next check looks for Bob's uin after
  // the position of "AuthReply", so the fields in between are not pinned.
  ASSERT_TRUE(a->WaitOutput("{\"event\":\"AuthReply\",\"granted\":true,")) << a->Out();
  EXPECT_NE(a->Out().find("\"uin\":\"" + Uin(bob) + "\"}", a->Out().find("\"AuthReply\"")), std::string::npos);

  const std::string done = "{\"errorCode\":0,\"event\":\"ListChangeReply\"}\n";
  // Exactly one success line so far: the group creation during the first add. The refused contact
  // produced the code 14 line instead.
  ASSERT_EQ(Count(a->Out(), done), 1u) << a->Out();
  a->Write(add);
  // A second success line appears only once the repeated add of Bob is accepted, now that he has
  // granted.
  ASSERT_TRUE(icqtest::WaitUntil([&] { return Count(a->Out(), done) == 2; })) << a->Out();

  b->Write("{\"cmd\":\"status\",\"status\":\"Away\"}\n");
  // "Away" reaches Ann as status 1. She receives it because Bob is now on her list with his grant.
  ASSERT_TRUE(a->WaitOutput("{\"event\":\"ContactStatus\",\"status\":1,\"uin\":\"" + Uin(bob) + "\"}\n")) << a->Out();

  // Each program quits cleanly. Neither output may contain a CommandError, and the server must
  // also stop with code 0.
  a->Write("{\"cmd\":\"quit\"}\n");
  b->Write("{\"cmd\":\"quit\"}\n");
  ASSERT_TRUE(a->WaitFinished());
  ASSERT_TRUE(b->WaitFinished());
  EXPECT_EQ(a->ExitCode(), 0);
  EXPECT_EQ(b->ExitCode(), 0);
  EXPECT_EQ(a->Out().find("CommandError"), std::string::npos) << a->Out();
  EXPECT_EQ(b->Out().find("CommandError"), std::string::npos) << b->Out();
  EXPECT_EQ(server.Stop(), 0);
}

// Builds the exact line the CLI prints when a contact goes offline. Count uses it to tell one
// departure from the next.
std::string Offline(std::uint32_t UIN) { return "{\"event\":\"ContactOffline\",\"uin\":\"" + Uin(UIN) + "\"}\n"; }
// Builds the exact ContactStatus line with the status in decimal. For example, Online(bob, 0x11)
// yields "status":17.
std::string Online(std::uint32_t UIN, std::uint32_t Status) {
  return "{\"event\":\"ContactStatus\",\"status\":" + std::to_string(Status) + ",\"uin\":\"" + Uin(UIN) + "\"}\n";
}

// Bob's presence as Ann (granted) and Cid (refused) see it through status changes, invisibility
// with and without a visible list, and departure. Ann's list is then checked again after a server
// restart.
TEST(ContactsProgram, PresenceAsTheContactsSeeItAndTheListAfterARestart) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  // A file database is used instead of ":memory:" so that Ann's list survives the restart. The
  // same arguments are reused for the second server.
  const QStringList serverArgs{"--db", folder.filePath("server.db")};
  auto server = std::make_unique<TServerProcess>(serverArgs);
  ASSERT_TRUE(server->Started()) << server->Err();
  std::uint32_t ann = 0, bob = 0, cid = 0;
  {
    // One client registers all three accounts and is destroyed at the end of the block, before
    // anyone signs on.
    TTestClient registrar;
    ann = registrar.RegisterAndWait(server->Port(), "ann-pw");
    bob = registrar.RegisterAndWait(server->Port(), "bob-pw");
    cid = registrar.RegisterAndWait(server->Port(), "cid-pw");
  }
  ASSERT_TRUE(ann && bob && cid);
  auto a = SignOn(*server, ann, "ann-pw");
  auto b = SignOn(*server, bob, "bob-pw");
  auto c = SignOn(*server, cid, "cid-pw");

  // Ann asks, Bob grants, Ann adds him and sees him online.
  const std::string add = "{\"cmd\":\"add\",\"uin\":\"" + Uin(bob) + "\",\"nick\":\"Bob\",\"group\":\"Amis\"}\n";
  a->Write("{\"cmd\":\"auth-request\",\"uin\":\"" + Uin(bob) + "\",\"reason\":\"Ann\"}\n");
  ASSERT_TRUE(b->WaitOutput("\"event\":\"AuthRequest\"")) << b->Out();
  b->Write("{\"cmd\":\"auth-reply\",\"uin\":\"" + Uin(ann) + "\",\"grant\":true}\n");
  ASSERT_TRUE(a->WaitOutput("{\"event\":\"AuthReply\",\"granted\":true,")) << a->Out();
  a->Write(add);
  // Once Bob is on Ann's list with his grant, she sees him online with status 0.
  ASSERT_TRUE(a->WaitOutput(Online(bob, 0))) << a->Out();

  // Cid asks too and is refused: he cannot see Bob, even with Bob on his own list.
  c->Write("{\"cmd\":\"auth-request\",\"uin\":\"" + Uin(bob) + "\",\"reason\":\"Cid\"}\n");
  ASSERT_TRUE(b->WaitOutput("\"reason\":\"Cid\"")) << b->Out();
  b->Write("{\"cmd\":\"auth-reply\",\"uin\":\"" + Uin(cid) + "\",\"grant\":false,\"reason\":\"Non\"}\n");
  ASSERT_TRUE(c->WaitOutput("{\"event\":\"AuthReply\",\"granted\":false,\"reason\":\"Non\"")) << c->Out();
  // Cid puts Bob on watch even though he was refused. The check after Bob's sign-offs shows that
  // no ContactStatus for Bob ever reaches him.
  c->Write("{\"cmd\":\"watch\",\"uin\":\"" + Uin(bob) + "\"}\n");

  // Bob's status change, his invisibility without Ann on his visible list, his departure.
  b->Write("{\"cmd\":\"status\",\"status\":\"Occupied\"}\n");
  // "Occupied" reaches Ann as 0x11, printed as 17.
  ASSERT_TRUE(a->WaitOutput(Online(bob, 0x11))) << a->Out();
  b->Write("{\"cmd\":\"status\",\"status\":\"Invisible\"}\n");
  // Invisible, with Ann not on his visible list, Bob looks offline to Ann. This is the first of
  // the two Offline lines counted later.
  ASSERT_TRUE(a->WaitOutput(Offline(bob))) << a->Out();
  ASSERT_TRUE(Leave(*b)) << b->Out();

  // Invisible again, with Ann on his visible list: she sees him, Cid still does not.
  b = SignOn(*server, bob, "bob-pw", {"--status", "Invisible", "--visible", QString::number(ann)});
  ASSERT_TRUE(a->WaitOutput(Online(bob, 0x100))) << a->Out();
  ASSERT_TRUE(Leave(*b)) << b->Out();
  // The second Offline line comes from this second sign-off. Together with the invisibility one,
  // Ann must have exactly two.
  ASSERT_TRUE(icqtest::WaitUntil([&] { return Count(a->Out(), Offline(bob)) == 2; })) << a->Out();
  EXPECT_EQ(c->Out().find("\"ContactStatus\""), std::string::npos) << c->Out();
  ASSERT_TRUE(Leave(*a));
  ASSERT_TRUE(Leave(*c));

  // After a restart Ann's list still holds Bob with his nickname and group.
  EXPECT_EQ(server->Stop(), 0);
  server = std::make_unique<TServerProcess>(serverArgs);
  ASSERT_TRUE(server->Started()) << server->Err();
  a = SignOn(*server, ann, "ann-pw");
  // The list printed after the restart must still carry the group name, the nickname and Bob's
  // uin.
  a->Write("{\"cmd\":\"list\"}\n");
  ASSERT_TRUE(a->WaitOutput("\"groupName\":\"Amis\"")) << a->Out();
  EXPECT_NE(a->Out().find("\"nick\":\"Bob\""), std::string::npos) << a->Out();
  EXPECT_NE(a->Out().find("\"uin\":\"" + Uin(bob) + "\""), std::string::npos) << a->Out();
  ASSERT_TRUE(Leave(*a));
  EXPECT_EQ(server->Stop(), 0);
}

// The server's list for Ann is big enough to be sent in several frames, yet the CLI must print it
// as one complete StoredContacts event in the stored order.
TEST(ContactsProgram, AListInSeveralFramesReachesTheProgramWhole) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const std::string path = folder.filePath("server.db").toStdString();
  // Ann's list as the server keeps it: a group, then 900 contacts in it, with nicknames.
  constexpr std::uint16_t contacts = 900;
  std::uint32_t ann = 0;
  {
    // The stores are written directly, before any server runs. The account is created with the
    // same iteration count the server is given.
    icq::server::TAccountStore accounts(path, TestIterations);
    ASSERT_TRUE(accounts.IsOpen()) << accounts.Error();
    const QByteArray salt = icq::server::NewSalt();
    const icq::server::TPasswordHash record{salt, TestIterations,
                                            icq::server::DerivePasswordHash("ann-pw", salt, TestIterations)};
    ASSERT_EQ(accounts.Create(record, 100000, ann), icq::server::TStoreResult::Ok);
    icq::server::TContactStore lists(accounts);
    icq::server::TListItem group;
    group.Name = "Amis";
    group.GroupID = 1;
    group.ItemType = 1;
    ASSERT_EQ(lists.Add(ann, group), icq::server::TListResult::Done);
    // Contacts get uins 3000001 to 3000900, item ids 1 to 900 and nicknames "Ami 1" to "Ami 900",
    // all in group 1.
    for (std::uint16_t i = 1; i <= contacts; ++i) {
      icq::server::TListItem item;
      item.Name = std::to_string(3000000 + i);
      item.GroupID = 1;
      item.ItemID = i;
      item.Nick = "Ami " + std::to_string(i);
      ASSERT_EQ(lists.Add(ann, item), icq::server::TListResult::Done) << i;
    }
    std::vector<icq::server::TListItem> items;
    std::uint32_t changed = 0;
    ASSERT_EQ(lists.Items(ann, items, changed), icq::server::TStoreResult::Ok);
    std::uint16_t seq = 0;
    // seq is passed in as the starting sequence. Only the number of frames produced matters here.
    ASSERT_GE(icq::server::BuildServerList(items, changed, seq).size(), 3u);  // the premise
  }

  TServerProcess server({"--db", QString::fromStdString(path)});
  ASSERT_TRUE(server.Started()) << server.Err();
  auto a = SignOn(server, ann, "ann-pw");
  a->Write("{\"cmd\":\"list\"}\n");
  const std::string head = "{\"event\":\"StoredContacts\"";
  // Output arrives in pieces, so the wait lasts until the StoredContacts line is complete, up to
  // its newline. A bare find on the head could see half a line.
  ASSERT_TRUE(icqtest::WaitUntil([&] {
    const auto at = a->Out().find(head);
    return at != std::string::npos && a->Out().find('\n', at) != std::string::npos;
  })) << a->Err();
  const auto at = a->Out().find(head);
  // Takes the line from its head up to, but not including, the newline, so it parses as a single
  // JSON document.
  const std::string line = a->Out().substr(at, a->Out().find('\n', at) - at);
  const QJsonArray items = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object().value("items").toArray();
  // All 900 contacts arrive in one event, each with the uin, item id, nickname and group name
  // stored for it. This shows that the frames were joined in order with nothing lost.
  ASSERT_EQ(items.size(), contacts);
  for (std::uint16_t i = 1; i <= contacts; ++i) {
    const QJsonObject item = items[i - 1].toObject();
    ASSERT_EQ(item.value("uin").toString().toStdString(), std::to_string(3000000 + i)) << i;
    ASSERT_EQ(item.value("itemId").toInt(), i);
    ASSERT_EQ(item.value("nick").toString().toStdString(), "Ami " + std::to_string(i));
    ASSERT_EQ(item.value("groupName").toString(), "Amis") << i;
  }

  // A new contact goes to the existing group with a number no stored item has.
  a->Write("{\"cmd\":\"add\",\"uin\":\"" + Uin(ann) + "\",\"group\":\"Amis\"}\n");
  ASSERT_TRUE(a->WaitOutput("\"event\":\"ListChangeReply\"")) << a->Out();
  EXPECT_NE(a->Out().find("{\"errorCode\":0,\"event\":\"ListChangeReply\"}\n"), std::string::npos) << a->Out();
  EXPECT_EQ(Count(a->Out(), "\"event\":\"ListChangeReply\""), 1u) << a->Out();
  ASSERT_TRUE(Leave(*a)) << a->Out();
  EXPECT_EQ(a->Out().find("\"event\":\"Error\""), std::string::npos) << a->Out();
  EXPECT_EQ(server.Stop(), 0);

  // After the server stops, the store is reopened to read what it wrote. There must be 902 items:
  // the group, the 900 contacts and the new one. The new one comes last, in group 1, with item id
  // 901, the next number after the stored ones.
  icq::server::TAccountStore accounts(path, TestIterations);
  icq::server::TContactStore lists(accounts);
  std::vector<icq::server::TListItem> stored;
  std::uint32_t changed = 0;
  ASSERT_EQ(lists.Items(ann, stored, changed), icq::server::TStoreResult::Ok);
  ASSERT_EQ(stored.size(), contacts + 2u);
  EXPECT_EQ(stored.back().Name, Uin(ann));
  EXPECT_EQ(stored.back().GroupID, 1);
  EXPECT_EQ(stored.back().ItemID, contacts + 1);
}

}  // namespace
}  // namespace servertest
