// Byte-exact frames of the contact-list, server-stored list and authorization requests,
// their refusals, and the status names read back as codes.
#include "icqworks/ContactRequests.h"
#include "icqworks/LookupTables.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/support/Hex.h"

namespace {

using icq::TPacketBuffer;
using icq::TStoredItem;
using icqtest::Hex;
using icqtest::ToHex;
using icqtest::UsedBuffer;

// Only ItemID is set to 1; every other field keeps its default, so there is no nick and no
// awaiting flag.
TStoredItem Named(std::string Name, std::string Nick = {}) {
  TStoredItem item;
  item.Name = std::move(Name);
  item.ItemID = 1;
  item.Nick = std::move(Nick);
  return item;
}

TEST(ContactRequests, RequestsWithoutItemsAreByteExact) {
  using TBuild = std::function<void(TPacketBuffer&, std::uint16_t&)>;
  struct Case {
    const char* Name;
    TBuild Build;
    const char* Frame;
  } cases[] = {
      {"list request", icq::BuildServerListRequest, "2A 02 01 02 00 0A  00 13 00 04 00 00 00 00 00 00"},
      {"list check",
       [](TPacketBuffer& B, std::uint16_t& S) { icq::BuildServerListCheck(B, 0x3C4D5E6F, 0x0102, S); },
       "2A 02 01 02 00 10  00 13 00 05 00 00 00 00 00 00  3C 4D 5E 6F 01 02"},
      {"activate", icq::BuildServerListActivate, "2A 02 01 02 00 0A  00 13 00 07 00 00 00 00 00 00"},
      {"edit start", icq::BuildListEditStart, "2A 02 01 02 00 0A  00 13 00 11 00 00 00 00 00 00"},
      {"edit end", icq::BuildListEditEnd, "2A 02 01 02 00 0A  00 13 00 12 00 00 00 00 00 00"},
      {"auth request",
       [](TPacketBuffer& B, std::uint16_t& S) { ASSERT_TRUE(icq::BuildAuthRequest(B, 111, "Moi \xE9", S)); },
       "2A 02 01 02 00 17  00 13 00 18 00 00 00 00 00 00  03 31 31 31  00 05 4D 6F 69 20 E9  00 00"},
      {"auth request, no reason",
       [](TPacketBuffer& B, std::uint16_t& S) { ASSERT_TRUE(icq::BuildAuthRequest(B, 4294967295u, "", S)); },
       "2A 02 01 02 00 19  00 13 00 18 00 00 00 00 00 00  0A 34 32 39 34 39 36 37 32 39 35  00 00  00 00"},
      {"remove contact",
       [](TPacketBuffer& B, std::uint16_t& S) { ASSERT_TRUE(icq::BuildRemoveContact(B, "12345", S)); },
       "2A 02 01 02 00 10  00 03 00 05 00 00 00 00 00 00  05 31 32 33 34 35"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The expected hex holds only the new frame, so a builder must replace whatever the buffer
    // held.
    TPacketBuffer buf = UsedBuffer();
    std::uint16_t seq = 0x0102;
    c.Build(buf, seq);
    EXPECT_EQ(ToHex(buf), Hex(c.Frame));
    // Each build takes exactly one sequence number.
    EXPECT_EQ(seq, 0x0103);
  }
}

TEST(ContactRequests, ItemChangesAreByteExact) {
  using TBuild = bool (*)(TPacketBuffer&, const TStoredItem&, std::uint16_t&);
  // Fields are positional: name, two 16-bit IDs written in that order, type, nick, awaiting flag.
  TStoredItem contact{"111", 5, 3, icq::ItemTypeContact, "Ann\xC3\xA9", false};
  TStoredItem awaiting{"222", 5, 4, icq::ItemTypeContact, "", true};
  TStoredItem both{"333", 0x0102, 0x0304, icq::ItemTypeContact, "B", true};
  TStoredItem group{"Amis", 5, 0, icq::ItemTypeGroup, "", false};
  struct Case {
    const char* Name;
    TBuild Build;
    const TStoredItem& Item;
    const char* Frame;
  } cases[] = {
      {"add, nick", icq::BuildListAdd, contact,
       "2A 02 01 02 00 20  00 13 00 08 00 00 00 00 00 00  00 03 31 31 31  00 05 00 03 00 00"
       "00 09  01 31 00 05 41 6E 6E C3 A9"},
      {"add, awaiting", icq::BuildListAdd, awaiting,
       "2A 02 01 02 00 1B  00 13 00 08 00 00 00 00 00 00  00 03 32 32 32  00 05 00 04 00 00  00 04  00 66 00 00"},
      {"update, both TLVs", icq::BuildListUpdate, both,
       "2A 02 01 02 00 20  00 13 00 09 00 00 00 00 00 00  00 03 33 33 33  01 02 03 04 00 00"
       "00 09  01 31 00 01 42  00 66 00 00"},
      {"add group", icq::BuildListAdd, group,
       "2A 02 01 02 00 18  00 13 00 08 00 00 00 00 00 00  00 04 41 6D 69 73  00 05 00 00 00 01  00 00"},
      {"delete", icq::BuildListDelete, contact,
       "2A 02 01 02 00 20  00 13 00 0A 00 00 00 00 00 00  00 03 31 31 31  00 05 00 03 00 00"
       "00 09  01 31 00 05 41 6E 6E C3 A9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TPacketBuffer buf = UsedBuffer();
    std::uint16_t seq = 0x0102;
    ASSERT_TRUE(c.Build(buf, c.Item, seq));
    EXPECT_EQ(ToHex(buf), Hex(c.Frame));
    EXPECT_EQ(seq, 0x0103);
  }
}

// A refused build must leave the buffer empty with Overflow set and the sequence number unused.
TEST(ContactRequests, WhatDoesNotFitIsRefusedWithoutTakingANumber) {
  struct Case {
    const char* Name;
    std::function<bool(TPacketBuffer&, std::uint16_t&)> Build;
  } cases[] = {
      {"name too long for a frame",
       [](TPacketBuffer& B, std::uint16_t& S) { return icq::BuildListAdd(B, Named(std::string(8180, '1')), S); }},
      {"name over 65535",
       [](TPacketBuffer& B, std::uint16_t& S) { return icq::BuildListDelete(B, Named(std::string(70000, '1')), S); }},
      {"nick over 65535",
       [](TPacketBuffer& B, std::uint16_t& S) {
         // The nick TLV would make the block 4 + 65532 = 65536 bytes, too long for its two-byte
         // length.
         return icq::BuildListUpdate(B, Named("1", std::string(65532, 'n')), S);
       }},
      {"reason too long for a frame",
       [](TPacketBuffer& B, std::uint16_t& S) { return icq::BuildAuthRequest(B, 1, std::string(8171, 'r'), S); }},
      {"reason over 65535",
       [](TPacketBuffer& B, std::uint16_t& S) { return icq::BuildAuthRequest(B, 1, std::string(65536, 'r'), S); }},
      {"account text over 255",
       [](TPacketBuffer& B, std::uint16_t& S) { return icq::BuildRemoveContact(B, std::string(256, '1'), S); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TPacketBuffer buf = UsedBuffer();
    std::uint16_t seq = 7;
    EXPECT_FALSE(c.Build(buf, seq));
    EXPECT_EQ(buf.Len, 0);
    EXPECT_TRUE(buf.Overflow);
    EXPECT_EQ(seq, 7);
  }
  // The largest that fit are built.
  TPacketBuffer buf;
  std::uint16_t seq = 7;
  EXPECT_TRUE(icq::BuildRemoveContact(buf, std::string(255, '1'), seq));
  // A 16-byte header and a name of 8166 with its 2-byte length, plus 8 bytes of IDs, type and
  // block length, reach exactly 8192; one more byte would be refused as the 8180 case is.
  EXPECT_TRUE(icq::BuildListAdd(buf, Named(std::string(8192 - 16 - 10, '1')), seq));
  EXPECT_EQ(buf.Len, 8192);
  EXPECT_EQ(seq, 9);
}

TEST(StatusCode, ReadsBackEveryStatusNameInAnyCase) {
  for (std::uint32_t code : {0x00u, 0x01u, 0x05u, 0x11u, 0x13u, 0x20u, 0x100u}) {
    EXPECT_EQ(icq::StatusCode(icq::StatusName(code)), code) << code;
  }
  // Names are matched without regard to case.
  EXPECT_EQ(icq::StatusCode("away"), 0x01u);
  EXPECT_EQ(icq::StatusCode("INVISIBLE"), 0x100u);
  EXPECT_EQ(icq::StatusCode("n/a"), 0x05u);
  // Empty text, unknown names, a trailing space, a missing slash and a cut-off prefix are all
  // refused.
  for (const char* name : {"", "Busy", "Away ", "NA", "Onlin"}) EXPECT_FALSE(icq::StatusCode(name)) << name;
}

}  // namespace
