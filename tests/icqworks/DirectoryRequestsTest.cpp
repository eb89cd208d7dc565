// Byte-exact frames of the requests about users and the own account, and their refusals.
#include "icqworks/DirectoryRequests.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/support/Hex.h"

namespace {

using icq::TPacketBuffer;
using icqtest::Hex;
using icqtest::ToHex;
using icqtest::UsedBuffer;

// Checks byte for byte the frames of the user and account requests, and that a refused request
// leaves an empty buffer and both counters untouched. Each builder takes the buffer, the own
// number, its own arguments, and Seq and MetaSeq by reference; a successful build moves each
// counter up by one. Own is written little-endian inside the request.
constexpr std::uint32_t Own = 12345678;  // 4E 61 BC 00

/// A request from Own with Seq 0x0102 and MetaSeq 5: FLAP length LL, TLV length TT, the
/// value's own length VV, then Data.
std::string Frame(const char* LL, const char* TT, const char* VV, const std::string& Data) {
  // The three lengths nest. For six bytes of Data, VV is 0x0E (the ten fixed bytes after VV plus
  // Data), TT is 0x10 (VV's own two bytes added), and LL is 0x1E (TT plus the ten-byte header and
  // four-byte TLV header after LL).
  return std::string("2A 02 01 02 00 ") + LL + " 00 15 00 02 00 00 00 00 00 00  00 01 00 " + TT + " " + VV +
         " 00  4E 61 BC 00  D0 07  05 00 " + Data;
}

using Builder = std::function<bool(TPacketBuffer&, std::uint16_t&, std::uint16_t&)>;

TEST(DirectoryRequests, AreByteExact) {
  icq::TGeneralInfo general;
  general.Nick = "Ann";
  // LastName is split into two literals because a hex escape swallows every hex digit after it, so
  // "\xE9e" would be one escape; the frame shows the byte E9 passed on unconverted.
  general.FirstName = "Anne";
  general.LastName =
      "L\xE9"
      "e";
  general.Email = "a@b.fr";
  general.City = "Lyon";
  general.Zip = "69001";
  // The country is sent as its table code, 0x21 for France, followed by TimeZone, Auth and
  // PublishEmail as single bytes.
  general.Country = "France";
  general.TimeZone = 0xFE;
  general.Auth = true;
  icq::TGeneralInfo published;
  // Every text field left empty is written as 00 00, so the frame shows how many fields precede
  // the country.
  published.PublishEmail = true;

  struct Case {
    const char* Name;
    Builder Build;
    std::string Frame;
  } cases[] = {
      {"full details", [](auto& B, auto& S, auto& M) { return icq::BuildInfoRequest(B, Own, 111, S, M), true; },
       Frame("1E", "10", "0E", "B2 04  6F 00 00 00")},
      {"short details", [](auto& B, auto& S, auto& M) { return icq::BuildShortInfoRequest(B, Own, 111, S, M), true; },
       Frame("1E", "10", "0E", "BA 04  6F 00 00 00")},
      {"search by number",
       [](auto& B, auto& S, auto& M) { return icq::BuildSearchByUIN(B, Own, 0xFFFFFFFF, S, M), true; },
       Frame("1E", "10", "0E", "69 05  FF FF FF FF")},
      {"search by e-mail", [](auto& B, auto& S, auto& M) { return icq::BuildSearchByEmail(B, Own, "a@b.fr", S, M); },
       Frame("23", "15", "13", "73 05  07 00 61 40 62 2E 66 72 00")},
      {"search by name, first name left empty",
       [](auto& B, auto& S, auto& M) { return icq::BuildSearchByName(B, Own, "Ann", "", "Lee", S, M); },
       Frame("28", "1A", "18", "15 05  04 00 41 6E 6E 00  00 00  04 00 4C 65 65 00")},
      {"general details", [&](auto& B, auto& S, auto& M) { return icq::BuildSaveGeneralInfo(B, Own, general, S, M); },
       Frame("54", "46", "44",
             "EA 03  04 00 41 6E 6E 00  05 00 41 6E 6E 65 00  04 00 4C E9 65 00  07 00 61 40 62 2E 66 72 00"
             "05 00 4C 79 6F 6E 00  00 00  00 00  00 00  00 00  00 00  06 00 36 39 30 30 31 00"
             "21 00  FE  01  00")},
      {"general details, all empty, e-mail published",
       [&](auto& B, auto& S, auto& M) { return icq::BuildSaveGeneralInfo(B, Own, published, S, M); },
       Frame("35", "27", "25",
             "EA 03  00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00  00 00  00  00  01")},
      {"about", [](auto& B, auto& S, auto& M) { return icq::BuildSaveAbout(B, Own, "\xC9t\xE9", S, M); },
       Frame("20", "12", "10", "06 04  04 00 C9 74 E9 00")},
      {"password", [](auto& B, auto& S, auto& M) { return icq::BuildChangePassword(B, Own, "n3w", S, M); },
       Frame("20", "12", "10", "2E 04  04 00 6E 33 77 00")},
      {"account deletion", [](auto& B, auto& S, auto& M) { return icq::BuildDeleteAccount(B, Own, "pw", S, M); },
       Frame("23", "15", "13", "C4 04  4E 61 BC 00  03 00 70 77 00")},
  };
  // Each case starts from Seq 0x0102 and MetaSeq 5, which Frame writes as 01 02 and 05 00.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TPacketBuffer buf = UsedBuffer();
    std::uint16_t seq = 0x0102, metaSeq = 5;
    ASSERT_TRUE(c.Build(buf, seq, metaSeq));
    EXPECT_EQ(ToHex(buf), Hex(c.Frame));
    EXPECT_EQ(seq, 0x0103);
    EXPECT_EQ(metaSeq, 6);
  }
}

TEST(DirectoryRequests, RefusedRequestsLeaveNothingAndTakeNoNumber) {
  // Frame, SNAC and meta headers take 30 bytes, the subtype 2, the LNTS length and zero 3.
  const std::size_t longestAbout = icq::PacketCapacity - 30 - 2 - 3;
  // A country name missing from the country table cannot be turned into a code, so the whole
  // request is refused.
  icq::TGeneralInfo atlantis;
  atlantis.Country = "Atlantis";
  icq::TGeneralInfo tooLong;
  tooLong.Street = std::string(8200, 's');
  // longestAbout is 8192 - 35 = 8157, so big holds 8158 bytes, one past what fits.
  const std::string big(longestAbout + 1, 'x');
  struct Case {
    const char* Name;
    Builder Build;
  } cases[] = {
      {"unknown country", [&](auto& B, auto& S, auto& M) { return icq::BuildSaveGeneralInfo(B, Own, atlantis, S, M); }},
      {"general details too long",
       [&](auto& B, auto& S, auto& M) { return icq::BuildSaveGeneralInfo(B, Own, tooLong, S, M); }},
      {"about one byte too long", [&](auto& B, auto& S, auto& M) { return icq::BuildSaveAbout(B, Own, big, S, M); }},
      {"e-mail too long", [&](auto& B, auto& S, auto& M) { return icq::BuildSearchByEmail(B, Own, big, S, M); }},
      {"names too long together",
       [&](auto& B, auto& S, auto& M) {
         // Three names of 2719 bytes each take 3 × (2 + 2719 + 1) = 8166 bytes, which with the 32
         // bytes of headers and subtype passes 8192.
         const std::string third(longestAbout / 3, 'n');
         return icq::BuildSearchByName(B, Own, third, third, third, S, M);
       }},
      {"password too long", [&](auto& B, auto& S, auto& M) { return icq::BuildChangePassword(B, Own, big, S, M); }},
      {"deletion password too long",
       [&](auto& B, auto& S, auto& M) { return icq::BuildDeleteAccount(B, Own, big, S, M); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TPacketBuffer buf = UsedBuffer();
    std::uint16_t seq = 0x0102, metaSeq = 5;
    // A refusal must neither emit a partial frame nor use a sequence number, so the next request
    // keeps the numbering unbroken.
    EXPECT_FALSE(c.Build(buf, seq, metaSeq));
    EXPECT_EQ(buf.Len, 0);
    EXPECT_EQ(seq, 0x0102);
    EXPECT_EQ(metaSeq, 5);
  }

  // The longest text that fits fills the frame exactly.
  TPacketBuffer buf;
  // A fresh buffer shows that a maximal frame needs no earlier state.
  std::uint16_t seq = 0, metaSeq = 0;
  ASSERT_TRUE(icq::BuildSaveAbout(buf, Own, std::string(longestAbout, 'x'), seq, metaSeq));
  EXPECT_EQ(buf.Len, icq::PacketCapacity);
  // An empty country is no country: code 0.
  icq::TGeneralInfo none;
  // The published case above shows this as 00 00 in the country field.
  ASSERT_TRUE(icq::BuildSaveGeneralInfo(buf, Own, none, seq, metaSeq));
}

}  // namespace
