// Presence and contact notifications (contacts online, added by others, authorization,
// the server-stored list and the answers to its changes), and the requests about them.
#include "tests/client/SignedOnFixture.h"

#include "icqworks/ContactRequests.h"

#include <gtest/gtest.h>

namespace clienttest {
namespace {

using Lines = std::vector<std::string>;

/// The direct-connection information: address, port, connection kind, version, cookie.
std::string DirectInfo(std::string_view Address, std::uint16_t Port, std::uint8_t Kind, std::uint16_t Version = 8) {
  return Tlv(0x000C, Bytes(Address) + Bytes("00 00") + Be16(Port) + static_cast<char>(Kind) + Be16(Version) +
                         Bytes("78 56 34 12") + Bytes("00 00 00 50 00 00 00 03") + std::string(14, '\0'));
}

std::string Online(std::string_view UIN, std::uint16_t Count, std::string_view Tlvs) {
  return Snac(0x0003, 0x000B, Str8(UIN) + Bytes("00 00") + Be16(Count) + std::string(Tlvs));
}

std::string Item(std::string_view Name, std::uint16_t Group, std::uint16_t Id, std::uint16_t Type,
                 std::string_view Tlvs = {}) {
  return Be16(Name.size()) + std::string(Name) + Be16(Group) + Be16(Id) + Be16(Type) + Be16(Tlvs.size()) +
         std::string(Tlvs);
}

std::string StoredList(std::uint16_t Count, std::string_view Items) {
  return Snac(0x0013, 0x0006, Tlv(0x0006, Bytes("01")) + Bytes("00 00 00 00") + Be16(Count) + std::string(Items));
}

/// One frame of a list in several, as servers send it: SNAC flags 0x8000 and, on every
/// frame but the last, 0x0001 ("more follows"); the block 00 06 00 01 00 02 00 02, version
/// 0 and the count, the items, and on the last frame the time of the last change.
std::string StoredPart(std::uint16_t Count, std::string_view Items, bool More) {
  const std::string data = Be16(0x0013) + Be16(0x0006) + Be16(More ? 0x8001 : 0x8000) + Bytes("00 00 00 00") +
                           Bytes("00 06 00 01 00 02 00 02 00") + Be16(Count) + std::string(Items) +
                           (More ? "" : Bytes("5F 00 00 01"));
  return Flap(2, 0x0100, data);
}

/// A group "Amis é" (UTF-8) numbered 5 and two contacts in it, one with a nickname.
std::string GroupAndTwo() {
  return StoredList(3, Item("Amis \xC3\xA9", 5, 0, 1, Tlv(0x00C8, Bytes("00 03 00 04"))) +
                           Item("111", 5, 3, 0, Tlv(0x0131, "Ann\xC3\xA9") + Tlv(0x0066, "")) + Item("222", 5, 4, 0));
}

std::string ListChange(std::uint16_t Code) { return Snac(0x0013, 0x000E, Bytes("00 00") + Tlv(1, "x") + Be16(Code)); }

std::string Body(std::string_view Frame) { return HexOf(Frame.substr(6)); }

class Contacts : public SignedOnTest {
 protected:
  void SetUp() override {
    SignedOnTest::SetUp();
    using S = const std::string&;
    auto& L = Events.Lines;
    Client->OnContactStatus = [&L](icq::TICQClient*, S UIN, std::uint32_t St) {
      L.push_back("status " + UIN + "|" + std::to_string(St));
    };
    Client->OnContactNetInfo = [&L](icq::TICQClient*, S UIN, std::uint16_t Port, S In, S Ex, std::uint8_t V) {
      L.push_back("net " + UIN + "|" + std::to_string(Port) + "|" + In + "|" + Ex + "|" + std::to_string(V));
    };
    Client->OnAddedByContact = [&L](icq::TICQClient*, S UIN) { L.push_back("added " + UIN); };
    Client->OnAuthRequest = [&L](icq::TICQClient*, S UIN, S R) { L.push_back("auth? " + UIN + "|" + R); };
    Client->OnAuthReply = [&L](icq::TICQClient*, S UIN, bool G, S R) {
      L.push_back("auth " + UIN + (G ? "|yes|" : "|no|") + R);
    };
    Client->OnStoredContacts = [&L](icq::TICQClient*, std::vector<icq::TServerListItem> List) {
      std::string line = "stored";
      for (const auto& i : List) {
        line += " " + std::to_string(i.UIN) + "|" + i.Nick + "|" + std::to_string(i.ItemType) + "|" +
                std::to_string(i.ItemID) + "|" + std::to_string(i.GroupID) + "|" + i.GroupName;
      }
      L.push_back(line);
    };
    Client->OnListChangeReply = [&L](icq::TICQClient*, std::uint16_t Code) { L.push_back("change " + std::to_string(Code)); };
  }
};

constexpr const char* UnknownProxy =
    "error 2 Cannot estabilish direct connection because remote client uses unknown proxy type";

TEST_F(Contacts, OnlineNotifications) {
  const std::string direct = DirectInfo("0A 00 00 07", 0x1234, 4, 0x0108);
  const std::string external = Tlv(0x000A, Bytes("C0 A8 01 02"));
  const std::string status = Tlv(0x0006, Bytes("00 01 00 01"));
  struct Case {
    const char* Name;
    std::string Command;
    Lines Expected;
  } cases[] = {
      {"0C 0A 06", Online("111", 3, direct + external + status),
       {"status 111|65537", "net 111|4660|10.0.0.7|192.168.1.2|8"}},
      // The external address comes before the connection kind is known.
      {"0A 0C 06", Online("111", 3, external + direct + status),
       {UnknownProxy, "status 111|65537", "net 111|4660|10.0.0.7|192.168.1.2|8"}},
      {"proxied kind", Online("111", 3, DirectInfo("0A 00 00 07", 1, 2) + external + status),
       {"status 111|65537", "net 111|1|10.0.0.7|192.168.1.2|8"}},
      {"unknown kind", Online("111", 3, DirectInfo("0A 00 00 07", 1, 1) + external + status),
       {UnknownProxy, "status 111|65537", "net 111|1|10.0.0.7|192.168.1.2|8"}},
      {"status alone", Online("222", 1, status), {"status 222|65537", "net 222|0|0.0.0.0|0.0.0.0|0"}},
      {"other TLVs skipped, nothing read after the status",
       Online("222", 4, Tlv(0x0001, "ab") + Tlv(0x000F, "abcd") + status + Bytes("00 0A 00 04 01")),
       {"status 222|65537", "net 222|0|0.0.0.0|0.0.0.0|0"}},
      {"no status", Online("111", 2, direct + external), {}},
      {"no status, unknown kind", Online("111", 1, external), {UnknownProxy}},
      {"count 0", Online("111", 0, status), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Events.Lines.clear();
    EXPECT_TRUE(Exchange(c.Command).empty());
    EXPECT_EQ(Events.Lines, c.Expected);
  }
  // Without a direct-connection manager, NoDirectConnect changes nothing that is seen.
  Client->NoDirectConnect = true;
  Events.Lines.clear();
  EXPECT_TRUE(Exchange(Online("111", 3, direct + external + status)).empty());
  EXPECT_EQ(Events.Lines, (Lines{"status 111|65537", "net 111|4660|10.0.0.7|192.168.1.2|8"}));
}

TEST_F(Contacts, AddedAuthorizationAndListChangeNotifications) {
  struct Case {
    const char* Name;
    std::string Command;
    Lines Expected;
  } cases[] = {
      {"added", Snac(0x0013, 0x001C, Bytes("00 00") + Tlv(1, "xyz") + Str8("111")), {"added 111"}},
      {"added, other TLV", Snac(0x0013, 0x001C, Bytes("00 00") + Tlv(2, "") + Str8("111")), {}},
      {"auth request", Snac(0x0013, 0x0019, std::string(8, '\x01') + Str8("111") + Le16(6) + "Hello\xE9"),
       {"auth? 111|Hello\xE9"}},
      {"auth granted", Snac(0x0013, 0x001B, Bytes("00 00") + Tlv(9, "ab") + Str8("111") + Bytes("01") + Be16(0)),
       {"auth 111|yes|"}},
      {"auth refused", Snac(0x0013, 0x001B, Bytes("00 00") + Tlv(9, "") + Str8("111") + Bytes("00") + Be16(3) + "Non"),
       {"auth 111|no|Non"}},
      {"auth, other answer", Snac(0x0013, 0x001B, Bytes("00 00") + Tlv(9, "") + Str8("1") + Bytes("02") + Be16(0)),
       {"auth 1|no|"}},
      {"change codes",
       ListChange(0) + ListChange(2) + ListChange(3) + ListChange(0x0A) + ListChange(0x0E) + ListChange(1) +
           ListChange(0x0C) + Snac(0x0013, 0x000E, Bytes("00 00") + Tlv(1, "") + Be16(3) + Be16(0)),
       {"change 0", "change 2", "change 3", "change 10", "change 14", "change 10", "change 10", "change 3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Events.Lines.clear();
    // An authorization request is the application's to answer: nothing goes out.
    EXPECT_TRUE(Exchange(c.Command).empty());
    EXPECT_EQ(Events.Lines, c.Expected);
  }
  // Without a handler nothing is granted either.
  Client->OnAuthRequest = nullptr;
  EXPECT_TRUE(Exchange(Snac(0x0013, 0x0019, std::string(8, '\0') + Str8("111") + Le16(0))).empty());
}

TEST_F(Contacts, StoredListNamesItsGroupsAndEndsAtAnItemThatRunsPastItself) {
  struct Case {
    const char* Name;
    std::string Command;
    Lines Expected;
  } cases[] = {
      {"a group and two contacts", GroupAndTwo(), {"stored 111|Ann\xE9|0|3|5|Amis \xE9 222||0|4|5|Amis \xE9"}},
      {"other kinds, a group not in the list, a name that is no number",
       StoredList(5, Item("1", 0, 9, 4) + Item("333", 7, 1, 2) + Item("444", 0, 2, 3) + Item("x", 0, 5, 14) +
                         Item("Vide", 8, 0, 1)),
       {"stored 333||2|1|7| 444||3|2|0| 0||14|5|0|"}},
      {"TLV length past the item", StoredList(3, Item("111", 0, 1, 0) + Be16(3) + "222" + Bytes("00 00 00 02 00 00") +
                                                     Be16(6) + Tlv(0x0131, "Bob") + Item("333", 0, 3, 0)),
       {"stored 111||0|1|0|"}},
      {"TLV header past the item",
       StoredList(2, Item("111", 0, 1, 0) + Be16(3) + "222" + Bytes("00 00 00 02 00 00") + Be16(2) + Bytes("01 31")),
       {"stored 111||0|1|0|"}},
      {"count above the items", StoredList(4, Item("111", 0, 1, 0)), {"stored 111||0|1|0|"}},
      {"an empty list", StoredList(0, ""), {"stored"}},
      {"not the list's TLV", Snac(0x0013, 0x0006, Tlv(0x0007, "") + Bytes("00 00 00 00 00 01") + Item("1", 0, 1, 0)),
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Events.Lines.clear();
    EXPECT_TRUE(Exchange(c.Command).empty());  // not asked for: not activated
    EXPECT_EQ(Events.Lines, c.Expected);
  }
}

// Every command cut at every length below what its event needs fires nothing; a stored
// list cut inside its items gives the items before the cut.
TEST_F(Contacts, CommandsCutShortFireNothing) {
  struct Case {
    const char* Name;
    std::string Command;
  } cases[] = {
      {"online", Online("111", 3, DirectInfo("0A 00 00 07", 1, 1) + Tlv(0x000A, Bytes("C0 A8 01 02")) +
                                      Tlv(0x0006, Bytes("00 00 00 01")))},
      {"added", Snac(0x0013, 0x001C, Bytes("00 00") + Tlv(1, "xyz") + Str8("111"))},
      {"auth request", Snac(0x0013, 0x0019, std::string(8, '\x01') + Str8("111") + Le16(5) + "Hello")},
      {"auth reply", Snac(0x0013, 0x001B, Bytes("00 00") + Tlv(9, "ab") + Str8("111") + Bytes("00") + Be16(3) + "Non")},
      {"list change", ListChange(0x0E)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Events.Lines.clear();
    const std::string data = c.Command.substr(6);
    std::string burst = c.Command;
    for (std::size_t length = data.size(); length-- > 0;) burst += Flap(2, 1, data.substr(0, length));
    Exchange(burst);
    const std::size_t whole = c.Name == std::string("online") ? 3 : 1;  // the error, status and net lines
    EXPECT_EQ(Events.Lines.size(), whole);
  }

  const std::string list = GroupAndTwo();
  const std::string data = list.substr(6);
  const std::size_t header = 10 + 5 + 4 + 2;
  Events.Lines.clear();
  std::string burst;
  for (std::size_t length = data.size(); length-- > 0;) burst += Flap(2, 1, data.substr(0, length));
  Exchange(burst);
  ASSERT_EQ(Events.Lines.size(), data.size() - header);
  for (const std::string& line : Events.Lines) {
    EXPECT_TRUE(line == "stored" || line == "stored 111|Ann\xE9|0|3|5|Amis \xE9") << line;
  }
}

TEST_F(Contacts, StoredListIsActivatedOnceAskedForAndItsChangesGoInsideEditSessions) {
  ASSERT_TRUE(Client->RequestServerList());
  auto sent = Sent(1);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(Body(sent[0]), Body(Snac(0x0013, 0x0004)));
  auto frames = Exchange(GroupAndTwo());
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(Body(frames[0]), Body(Snac(0x0013, 0x0007)));
  EXPECT_EQ(Events.Lines.size(), 1u);
  EXPECT_TRUE(Exchange(GroupAndTwo()).empty());  // activated once

  EXPECT_EQ(Client->ServerGroupID("Amis \xE9"), 5);
  EXPECT_FALSE(Client->ServerGroupID("Famille"));
  ASSERT_TRUE(Client->AddServerGroup("Famille"));
  EXPECT_EQ(Client->ServerGroupID("Famille"), 1);
  ASSERT_TRUE(Client->AddServerContact(333, "Zo\xE9", 1));
  ASSERT_TRUE(Client->RemoveServerContact(111));
  EXPECT_FALSE(Client->RemoveServerContact(999));  // not in the list: nothing sent
  sent = Sent(9);
  ASSERT_EQ(sent.size(), 9u);
  const Lines expected = {
      Body(Snac(0x0013, 0x0011)),
      Body(Snac(0x0013, 0x0008, Item("Famille", 1, 0, 1))),
      Body(Snac(0x0013, 0x0012)),
      Body(Snac(0x0013, 0x0011)),
      // Item numbers 3 and 4 are taken: the first free one is 1.
      Body(Snac(0x0013, 0x0008, Item("333", 1, 1, 0, Tlv(0x0131, "Zo\xC3\xA9")))),
      Body(Snac(0x0013, 0x0012)),
      Body(Snac(0x0013, 0x0011)),
      Body(Snac(0x0013, 0x000A, Item("111", 5, 3, 0, Tlv(0x0131, "Ann\xC3\xA9") + Tlv(0x0066, "")))),
      Body(Snac(0x0013, 0x0012)),
  };
  for (std::size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(Body(sent[i]), expected[i]) << i;
  for (std::size_t i = 1; i < sent.size(); ++i) EXPECT_EQ(SeqOf(sent[i]), static_cast<std::uint16_t>(SeqOf(sent[0]) + i));

  // The group is made; the contact's add is refused and forgotten, so its number is free
  // again; the removal is refused and 111 is back.
  Events.Lines.clear();
  Exchange(ListChange(0) + ListChange(0x0E) + ListChange(2));
  EXPECT_EQ(Events.Lines, (Lines{"change 0", "change 14", "change 2"}));
  EXPECT_EQ(Client->ServerGroupID("Famille"), 1);
  ASSERT_TRUE(Client->AddServerContact(333, "", 1, true));
  ASSERT_TRUE(Client->RemoveServerContact(111));
  sent = Sent(6);
  ASSERT_EQ(sent.size(), 6u);
  EXPECT_EQ(Body(sent[1]), Body(Snac(0x0013, 0x0008, Item("333", 1, 1, 0, Tlv(0x0066, "")))));
  EXPECT_EQ(Body(sent[4]), Body(Snac(0x0013, 0x000A, Item("111", 5, 3, 0, Tlv(0x0131, "Ann\xC3\xA9") + Tlv(0x0066, "")))));
}

// The client asks, the list comes in several frames: nothing is activated or told before
// the last one, then the whole list at once, and new item numbers avoid every frame's.
TEST_F(Contacts, StoredListInSeveralFramesArrivesWholeAtItsLastFrame) {
  const std::string group = Item("Amis \xC3\xA9", 5, 0, 1);
  const std::string ann = Item("111", 5, 1, 0, Tlv(0x0131, "Ann\xC3\xA9"));
  const std::string bob = Item("222", 5, 2, 0);
  const std::string cid = Item("333", 0, 3, 2);
  struct Case {
    const char* Name;
    std::vector<std::string> Frames;  // the last one ends the list
    std::string Expected;
  } cases[] = {
      {"two frames, the group in the first", {StoredPart(2, group + ann, true), StoredPart(2, bob + cid, false)},
       "stored 111|Ann\xE9|0|1|5|Amis \xE9 222||0|2|5|Amis \xE9 333||2|3|0|"},
      {"three frames, the group in the last, an empty one between",
       {StoredPart(1, ann, true), StoredPart(0, "", true), StoredPart(3, bob + group + cid, false)},
       "stored 111|Ann\xE9|0|1|5|Amis \xE9 222||0|2|5|Amis \xE9 333||2|3|0|"},
      // A frame that is no list is ignored; one cut inside its items keeps those before.
      {"a frame that is no list, a cut frame",
       {StoredPart(1, ann, true),
        Snac(0x0013, 0x0006, Tlv(0x0007, "") + Bytes("00 00 00 00 00 01") + Item("444", 0, 9, 0)),
        StoredPart(3, bob + Be16(3) + "55", true), StoredPart(2, group + cid, false)},
       "stored 111|Ann\xE9|0|1|5|Amis \xE9 222||0|2|5|Amis \xE9 333||2|3|0|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_TRUE(Client->RequestServerList());
    ASSERT_EQ(Sent(1).size(), 1u);
    Events.Lines.clear();
    std::string parts;
    for (std::size_t i = 0; i + 1 < c.Frames.size(); ++i) parts += c.Frames[i];
    EXPECT_TRUE(Exchange(parts).empty());
    EXPECT_TRUE(Events.Lines.empty());
    const auto frames = Exchange(c.Frames.back());
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(Body(frames[0]), Body(Snac(0x0013, 0x0007)));
    EXPECT_EQ(Events.Lines, Lines{c.Expected});

    ASSERT_TRUE(Client->AddServerContact(999, "", 5));
    const auto sent = Sent(3);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(Body(sent[1]), Body(Snac(0x0013, 0x0008, Item("999", 5, 4, 0))));
    Events.Lines.clear();
    Exchange(ListChange(0x0E));  // refused: the next case starts from the list alone
  }

  // A new request drops the frames of the list under way.
  ASSERT_TRUE(Client->RequestServerList());
  ASSERT_EQ(Sent(1).size(), 1u);
  EXPECT_TRUE(Exchange(StoredPart(1, ann, true)).empty());
  ASSERT_TRUE(Client->RequestServerList());
  ASSERT_EQ(Sent(1).size(), 1u);
  Events.Lines.clear();
  EXPECT_EQ(Exchange(StoredPart(1, bob, false)).size(), 1u);
  EXPECT_EQ(Events.Lines, Lines{"stored 222||0|2|5|"});
}

// A server that keeps saying "more follows" fills at most the bounds; the list it ends
// holds the items before them, in order, and the cut is told once.
TEST_F(Contacts, StoredListInFramesIsBounded) {
  std::vector<std::vector<icq::TServerListItem>> lists;
  Client->OnStoredContacts = [&](icq::TICQClient*, std::vector<icq::TServerListItem> List) {
    lists.push_back(std::move(List));
  };
  const std::string cut = "error 4 Stored list longer than 4096 items or 2040 KiB of names and nicknames: the rest is "
                          "left out";
  const std::string nick(4000, 'n');
  // Frames as full as the 8 KiB a frame may carry.
  struct Case {
    const char* Name;
    std::string ItemName;
    std::size_t Frames;
    std::size_t PerFrame;
    std::string Tlvs;
    std::size_t Kept;
  } cases[] = {
      {"items", "1", 7, 700, "", icq::MaxStoredListItems},
      {"names and nicknames", "100", 270, 2, Tlv(0x0131, nick), icq::MaxStoredListText / (3 + nick.size())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    lists.clear();
    Events.Lines.clear();
    std::uint16_t id = 1;
    std::string flood;
    for (std::size_t f = 0; f < c.Frames; ++f) {
      std::string items;
      for (std::size_t i = 0; i < c.PerFrame; ++i) items += Item(c.ItemName, 0, id++, 0, c.Tlvs);
      flood += StoredPart(static_cast<std::uint16_t>(c.PerFrame), items, true);
    }
    Exchange(flood);
    EXPECT_EQ(Events.Lines, Lines{cut});
    EXPECT_TRUE(lists.empty());
    Exchange(StoredPart(1, Item("100", 0, id, 0), false));
    EXPECT_EQ(Events.Lines, Lines{cut});
    ASSERT_EQ(lists.size(), 1u);
    ASSERT_EQ(lists[0].size(), c.Kept);
    for (std::size_t i = 0; i < c.Kept; ++i) ASSERT_EQ(lists[0][i].ItemID, i + 1);
  }
  // The next list starts over.
  lists.clear();
  Events.Lines.clear();
  Exchange(StoredPart(1, Item("100", 0, 7, 0), true) + StoredPart(1, Item("200", 0, 8, 0), false));
  EXPECT_TRUE(Events.Lines.empty());
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].size(), 2u);
}

TEST_F(Contacts, StatusAuthorizationAndClientSideListRequests) {
  Client->VisibleList = {"111"};
  Client->InvisibleList = {"222", "333"};
  ASSERT_TRUE(Client->SetStatus(0x01));
  ASSERT_TRUE(Client->SetStatus(0x100));
  ASSERT_TRUE(Client->SetStatus(0x10100));  // still invisible: no list
  ASSERT_TRUE(Client->SetStatus(0));
  EXPECT_EQ(Client->Status, 0u);
  ASSERT_TRUE(Client->SendAuthRequest(222, "Ajoute-moi"));
  ASSERT_TRUE(Client->SendAuthReply(222, true, "ignored"));
  ASSERT_TRUE(Client->SendAuthReply(222, false, "Non"));
  ASSERT_TRUE(Client->AddContact(444));
  ASSERT_TRUE(Client->AddContact(444));
  ASSERT_TRUE(Client->RemoveContact(111));
  const auto sent = Sent(12);
  const auto status = [](std::string_view Code) {
    return Body(Snac(0x0001, 0x001E,
                     Tlv(6, Bytes(Code)) + Tlv(8, Bytes("00 00")) +
                         Tlv(0x0C, std::string(8, '\0') + Bytes("04 00 08 00 00 00 00 00 00 00 50 00 00 00 03") +
                                       std::string(14, '\0'))));
  };
  const Lines expected = {
      status("00 00 00 01"),
      Body(Snac(0x0009, 0x0005, Str8("111"))),
      status("00 00 01 00"),
      status("00 01 01 00"),
      Body(Snac(0x0009, 0x0007, Str8("222") + Str8("333"))),
      status("00 00 00 00"),
      Body(Snac(0x0013, 0x0018, Str8("222") + Be16(10) + "Ajoute-moi" + Bytes("00 00"))),
      Body(Snac(0x0013, 0x001A, Str8("222") + Bytes("01 00 00 00 00"))),
      Body(Snac(0x0013, 0x001A, Str8("222") + Bytes("00 00 03") + "Non" + Bytes("00 00"))),
      Body(Snac(0x0003, 0x0004, Str8("444"))),
      Body(Snac(0x0003, 0x0004, Str8("444"))),
      Body(Snac(0x0003, 0x0005, Str8("111"))),
  };
  ASSERT_EQ(sent.size(), expected.size());
  for (std::size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(Body(sent[i]), expected[i]) << i;
  EXPECT_EQ(Client->ContactList, (std::vector<std::string>{"444"}));

  icq::TICQClient idle;
  EXPECT_FALSE(idle.RequestServerList());
  EXPECT_FALSE(idle.AddServerContact(1, "", 0));
  EXPECT_FALSE(idle.RemoveServerContact(1));
  EXPECT_FALSE(idle.AddServerGroup("G"));
  EXPECT_FALSE(idle.SendAuthRequest(1, ""));
  EXPECT_FALSE(idle.SendAuthReply(1, true, ""));
  EXPECT_FALSE(idle.SetStatus(1));
  EXPECT_FALSE(idle.AddContact(1));
  EXPECT_FALSE(idle.RemoveContact(1));
  EXPECT_EQ(idle.Status, 0u);
  EXPECT_TRUE(idle.ContactList.empty());
}

TEST_F(Contacts, ClientDestroyedByTheStatusEventFiresNoMore) {
  Client->OnContactStatus = [this](icq::TICQClient*, const std::string&, std::uint32_t) { Client.reset(); };
  Second.Send(Online("111", 1, Tlv(0x0006, Bytes("00 00 00 01"))) + Online("222", 1, Tlv(0x0006, Bytes("00 00 00 01"))));
  ASSERT_TRUE(icqtest::WaitUntil([&] { return !Client; }));
  EXPECT_TRUE(Events.Lines.empty());
}

}  // namespace
}  // namespace clienttest
