// Byte-exact frames of the logged-in requests, their counters and their refusals.
#include "icqworks/LoggedInRequests.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/Hex.h"

namespace {

using icq::TPacketBuffer;
using icqtest::Hex;
using icqtest::ToHex;
using icqtest::Address;
using icqtest::UsedBuffer;



// Checks byte for byte the frames of the requests sent after login. Every builder writes a
// six-byte FLAP header with Seq high byte first, then, for most requests, a ten-byte SNAC header.
// It moves Seq up by one, wrapping from 0xFFFF to 0. Builders that can refuse return false, leave
// Len 0 with Overflow set, and take no sequence number. A fixed request only needs the buffer and
// Seq, so each one is a table row of a function pointer and its expected frame.
struct FixedCase {
  const char* Name;
  void (*Build)(TPacketBuffer&, std::uint16_t&);
  const char* Frame;  // built with Seq 0x0102
};

const FixedCase FixedCases[] = {
    {"RateInfoRequest", icq::BuildRateInfoRequest, "2A 02 01 02 00 0A  00 01 00 06 00 00 00 00 00 00"},
    {"FamilyVersions", icq::BuildFamilyVersions,
     "2A 02 01 02 00 32  00 01 00 17 00 00 00 00 00 00"
     "00 01 00 03 00 13 00 02 00 02 00 01 00 03 00 01 00 15 00 01"
     "00 04 00 01 00 06 00 01 00 09 00 01 00 0A 00 01 00 0B 00 01"},
    {"RateAck", icq::BuildRateAck,
     "2A 02 01 02 00 14  00 01 00 08 00 00 00 00 00 00  00 01 00 02 00 03 00 04 00 05"},
    {"SetMessagingParams", icq::BuildSetMessagingParams,
     "2A 02 01 02 00 1A  00 04 00 02 00 00 00 00 00 00"
     "00 00 00 00 00 03 1F 40 03 E7 03 E7 00 00 00 00"},
    {"SelfInfoRequest", icq::BuildSelfInfoRequest, "2A 02 01 02 00 0A  00 01 00 0E 00 00 00 00 00 00"},
    {"LocationRightsRequest", icq::BuildLocationRightsRequest, "2A 02 01 02 00 0A  00 02 00 02 00 00 00 00 00 00"},
    {"ContactRightsRequest", icq::BuildContactRightsRequest, "2A 02 01 02 00 0A  00 03 00 02 00 00 00 00 00 00"},
    {"MessagingParamsRequest", icq::BuildMessagingParamsRequest,
     "2A 02 01 02 00 0A  00 04 00 04 00 00 00 00 00 00"},
    {"PrivacyRightsRequest", icq::BuildPrivacyRightsRequest, "2A 02 01 02 00 0A  00 09 00 02 00 00 00 00 00 00"},
    {"SetCapabilities", icq::BuildSetCapabilities,
     "2A 02 01 02 00 4E  00 02 00 04 00 00 00 00 00 00  00 05 00 40"
     "09 46 13 49 4C 7F 11 D1 82 22 44 45 53 54 00 00  97 B1 27 51 24 3C 43 34 AD 22 D6 AB F7 3F 14 92"
     "2E 7A 64 75 FA DF 4D C8 88 6F EA 35 95 FD B6 DF  09 46 13 44 4C 7F 11 D1 82 22 44 45 53 54 00 00"},
    {"ClientReady", icq::BuildClientReady,
     "2A 02 01 02 00 5A  00 01 00 02 00 00 00 00 00 00"
     "00 01 00 03 01 10 04 7B  00 13 00 02 01 10 04 7B  00 02 00 01 01 01 04 7B  00 03 00 01 01 10 04 7B"
     "00 15 00 01 01 10 04 7B  00 04 00 01 01 10 04 7B  00 06 00 01 01 10 04 7B  00 09 00 01 01 10 04 7B"
     "00 0A 00 01 01 10 04 7B  00 0B 00 01 01 10 04 7B"},
    {"EmptyChannel1Frame", icq::BuildEmptyChannel1Frame, "2A 01 01 02 00 00"},
    {"KeepAlive", icq::BuildKeepAlive, "2A 05 01 02 00 00"},
};

// Each request is built twice: first its exact bytes at Seq 0x0102, then the wrap at the top of
// the counter.
TEST(LoggedInRequests, FixedRequestsAreByteExact) {
  for (const FixedCase& c : FixedCases) {
    SCOPED_TRACE(c.Name);
    TPacketBuffer buf = UsedBuffer();
    std::uint16_t seq = 0x0102;
    c.Build(buf, seq);
    EXPECT_EQ(ToHex(buf), Hex(c.Frame));
    EXPECT_FALSE(buf.Overflow);
    EXPECT_EQ(seq, 0x0103);

    seq = 0xFFFF;
    c.Build(buf, seq);
    // Bytes 2 and 3 are the sequence number, showing 0xFFFF was used before the counter wrapped to
    // 0.
    EXPECT_EQ(ToHex(buf.Data + 2, 2), "FF FF");
    EXPECT_EQ(seq, 0);
  }
}

TEST(LoggedInRequests, AddContactWritesTheTextAsGiven) {
  TPacketBuffer buf = UsedBuffer();
  std::uint16_t seq = 9;
  // The contact is written as one length byte and its text unchanged, so leading zeros stay.
  ASSERT_TRUE(icq::BuildAddContact(buf, "0012345", seq));
  EXPECT_EQ(ToHex(buf), Hex("2A 02 00 09 00 12  00 03 00 04 00 00 00 00 00 00  07 30 30 31 32 33 34 35"));
  EXPECT_EQ(seq, 10);

  ASSERT_TRUE(icq::BuildAddContact(buf, std::string(255, '1'), seq));
  // A length byte of 0xFF holds 255, the longest entry; the frame is 16 header bytes + 1 + 255 =
  // 272.
  EXPECT_EQ(buf.Data[16], 0xFF);
  EXPECT_EQ(buf.Len, 16 + 256);
  EXPECT_EQ(seq, 11);

  // 256 cannot fit in the length byte, so the request is refused without taking a number.
  EXPECT_FALSE(icq::BuildAddContact(buf, std::string(256, '1'), seq));
  EXPECT_EQ(seq, 11);
  EXPECT_EQ(buf.Len, 0);
  EXPECT_TRUE(buf.Overflow);
}

TEST(LoggedInRequests, VisibilityListsWriteEntriesInOrder) {
  const std::vector<std::string> list = {"1234", "56789"};
  TPacketBuffer buf = UsedBuffer();
  std::uint16_t seq = 0x0300;

  ASSERT_TRUE(icq::BuildVisibleList(buf, {}, seq));
  // An empty list gives only the headers: FLAP length 0x0A.
  EXPECT_EQ(ToHex(buf), Hex("2A 02 03 00 00 0A  00 09 00 05 00 00 00 00 00 00"));
  ASSERT_TRUE(icq::BuildVisibleList(buf, list, seq));
  // Two entries add 5 + 6 bytes, so the length is 10 + 11 = 0x15; the invisible list differs only
  // in the SNAC subtype.
  EXPECT_EQ(ToHex(buf), Hex("2A 02 03 01 00 15  00 09 00 05 00 00 00 00 00 00  04 31 32 33 34 05 35 36 37 38 39"));
  ASSERT_TRUE(icq::BuildInvisibleList(buf, list, seq));
  EXPECT_EQ(ToHex(buf), Hex("2A 02 03 02 00 15  00 09 00 07 00 00 00 00 00 00  04 31 32 33 34 05 35 36 37 38 39"));
  // Any span of strings is accepted, not only a whole vector.
  ASSERT_TRUE(icq::BuildInvisibleList(buf, std::span(list).subspan(1), seq));
  EXPECT_EQ(ToHex(buf), Hex("2A 02 03 03 00 10  00 09 00 07 00 00 00 00 00 00  05 35 36 37 38 39"));
  EXPECT_EQ(seq, 0x0304);
}

// Entries are written in wide moves that reach past their own bytes: every length gets
// its length byte and its text, each entry whole after the one before.
TEST(LoggedInRequests, ListEntriesOfEveryLengthAreWrittenWhole) {
  std::vector<std::string> list;
  std::string expected;
  // Lengths 0 to 20, each with text that differs from its neighbours, so a move that spilled into
  // the next entry would show.
  for (std::size_t n = 0; n <= 20; ++n) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i) text += static_cast<char>('a' + (n + i) % 26);
    list.push_back(text);
    expected += static_cast<char>(n);
    expected += text;
  }
  TPacketBuffer buf = UsedBuffer();
  std::uint16_t seq = 1;
  ASSERT_TRUE(icq::BuildVisibleList(buf, list, seq));
  ASSERT_EQ(buf.Len, 16 + expected.size());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buf.Data + 16), expected.size()), expected);
}

TEST(LoggedInRequests, ListThatFillsTheRecordIsTheLongestAccepted) {
  // 16 bytes of headers, 817 entries of 1 + 9 bytes and one of 1 + 5: exactly 8192.
  std::vector<std::string> list(817, "123456789");
  list.push_back("12345");
  for (auto build : {icq::BuildVisibleList, icq::BuildInvisibleList}) {
    TPacketBuffer buf;
    std::uint16_t seq = 0xFFFF;
    ASSERT_TRUE(build(buf, list, seq));
    EXPECT_EQ(buf.Len, icq::PacketCapacity);
    // The FLAP length is 8192 - 6 = 8186 = 0x1FFA.
    EXPECT_EQ(ToHex(buf.Data + 4, 2), "1F FA");
    // The last entry occupies the final six bytes, 8186 to 8191.
    EXPECT_EQ(ToHex(buf.Data + 8186, 6), Hex("05 31 32 33 34 35"));
    // The successful build wrapped Seq from 0xFFFF to 0.
    EXPECT_EQ(seq, 0);

    std::vector<std::string> longer = list;
    // An empty entry still needs its length byte, which takes the frame to 8193.
    longer.push_back("");  // one more byte
    EXPECT_FALSE(build(buf, longer, seq));
    EXPECT_EQ(seq, 0);
    EXPECT_EQ(buf.Len, 0);
    EXPECT_TRUE(buf.Overflow);
  }
}

TEST(LoggedInRequests, ListWithAnOverlongEntryIsRefused) {
  // The overlong entry is in the middle, so entries already written before it must not survive the
  // refusal.
  const std::vector<std::string> list = {"1234", std::string(256, '5'), "6"};
  TPacketBuffer buf;
  std::uint16_t seq = 77;
  EXPECT_FALSE(icq::BuildVisibleList(buf, list, seq));
  EXPECT_FALSE(icq::BuildInvisibleList(buf, list, seq));
  EXPECT_EQ(seq, 77);
  EXPECT_EQ(buf.Len, 0);
}

TEST(LoggedInRequests, SetStatusCarriesTheDirectConnectionInformation) {
  TPacketBuffer buf = UsedBuffer();
  std::uint16_t seq = 0x4000;
  // The status is written high byte first; 0x1234 goes into four bytes as 00 00 12 34; ProxyType 0
  // gives kind byte 04.
  icq::BuildSetStatus(buf, 0x00010020, Address(192, 168, 1, 2), 0x1234, 0xDEADBEEF, 0, seq);
  EXPECT_EQ(ToHex(buf), Hex("2A 02 40 00 00 41  00 01 00 1E 00 00 00 00 00 00"
                            "00 06 00 04 00 01 00 20  00 08 00 02 00 00  00 0C 00 25"
                            "C0 A8 01 02  00 00 12 34  04  00 08  DE AD BE EF  00 00 00 50  00 00 00 03"
                            "00 00 00 00 00 00 00 00 00 00 00 00 00 00"));
  // 6 + 0x41 = 71; the 0x25 = 37-byte value holds address, port, kind byte, two bytes, the
  // 0xDEADBEEF argument, two four-byte words and 14 zero bytes.
  EXPECT_EQ(buf.Len, 71);
  EXPECT_EQ(seq, 0x4001);

  const struct {
    std::uint8_t ProxyType;
    std::uint8_t Kind;
  } kinds[] = {{0, 0x04}, {1, 0x02}, {2, 0x02}};
  for (const auto& k : kinds) {
    icq::BuildSetStatus(buf, 0, 0, 0, 0, k.ProxyType, seq);
    // Byte 42 is the kind byte: 16 header bytes, 8 and 6 bytes of earlier TLVs and the 4-byte TLV
    // header make 34, plus 4 of address and 4 of port. ProxyType 0 gives 04, and 1 or 2 give 02.
    EXPECT_EQ(buf.Data[34 + 8], k.Kind) << int{k.ProxyType};
    EXPECT_EQ(buf.Len, 71);
  }
}

TEST(LoggedInRequests, MetaRequestIdAndSequenceFollowMetaSeq) {
  const struct {
    std::uint16_t MetaSeq;
    const char* Frame;  // Seq 0x0050, account 12345678, offline messages
    std::uint16_t MetaSeqAfter;
  } cases[] = {
      {0, "2A 02 00 50 00 18  00 15 00 02 00 00 00 00 00 00  00 01 00 0A 08 00 4E 61 BC 00 3C 00 00 00", 1},
      {2, "2A 02 00 50 00 18  00 15 00 02 00 00 00 01 00 02  00 01 00 0A 08 00 4E 61 BC 00 3C 00 02 00", 3},
      {5, "2A 02 00 50 00 18  00 15 00 02 00 00 00 00 00 00  00 01 00 0A 08 00 4E 61 BC 00 3C 00 05 00", 6},
      {0xFFFF, "2A 02 00 50 00 18  00 15 00 02 00 00 00 00 00 00  00 01 00 0A 08 00 4E 61 BC 00 3C 00 FF FF", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.MetaSeq);
    TPacketBuffer buf = UsedBuffer();
    std::uint16_t seq = 0x0050;
    std::uint16_t metaSeq = c.MetaSeq;
    ASSERT_TRUE(icq::BuildMetaRequest(buf, 12345678, icq::MetaOfflineMessages, nullptr, 0, seq, metaSeq));
    EXPECT_EQ(ToHex(buf), Hex(c.Frame));
    EXPECT_EQ(seq, 0x0051);
    EXPECT_EQ(metaSeq, c.MetaSeqAfter);
  }
}

TEST(LoggedInRequests, MetaRequestDataAndItsLimit) {
  TPacketBuffer buf;
  std::uint16_t seq = 1;
  std::uint16_t metaSeq = 7;
  const std::uint8_t data[3] = {0x01, 0x02, 0x03};
  // The data follows the request type and MetaSeq unchanged; the inner length 0x0B = 11 is 8 fixed
  // bytes plus the 3 data bytes.
  ASSERT_TRUE(icq::BuildMetaRequest(buf, 1, 0x07D0, data, 3, seq, metaSeq));
  EXPECT_EQ(ToHex(buf), Hex("2A 02 00 01 00 1B  00 15 00 02 00 00 00 00 00 00"
                            "00 01 00 0D 0B 00 01 00 00 00 D0 07 07 00 01 02 03"));

  // 30 bytes of headers: 8162 bytes of data fill the record.
  const std::vector<std::uint8_t> big(8163, 0xAB);
  // This is the second successful request, so both counters have moved up twice: seq from 1 to 3,
  // metaSeq from 7 to 9.
  ASSERT_TRUE(icq::BuildMetaRequest(buf, 1, 0x07D0, big.data(), 8162, seq, metaSeq));
  EXPECT_EQ(buf.Len, icq::PacketCapacity);
  EXPECT_EQ(seq, 3);
  EXPECT_EQ(metaSeq, 9);

  EXPECT_FALSE(icq::BuildMetaRequest(buf, 1, 0x07D0, big.data(), 8163, seq, metaSeq));
  EXPECT_EQ(seq, 3);
  EXPECT_EQ(metaSeq, 9);
  EXPECT_EQ(buf.Len, 0);
  EXPECT_TRUE(buf.Overflow);

  metaSeq = 2;  // a refused request does not use up the number that selects the request id
  // A length far past what any frame can hold is refused the same way.
  EXPECT_FALSE(icq::BuildMetaRequest(buf, 1, 0x07D0, big.data(), 0xFFFF, seq, metaSeq));
  EXPECT_EQ(metaSeq, 2);
}

TEST(LoggedInRequests, DeleteOfflineMessagesWithMetaSeqTwo) {
  TPacketBuffer buf;
  std::uint16_t seq = 0x0A00;
  std::uint16_t metaSeq = 2;
  icq::BuildDeleteOfflineMessages(buf, 12345678, seq, metaSeq);
  // MetaSeq 2 again fills the last SNAC header bytes with 00 01 00 02; 3E 00 is the request type
  // next to MetaSeq.
  EXPECT_EQ(ToHex(buf), Hex("2A 02 0A 00 00 18  00 15 00 02 00 00 00 01 00 02"
                            "00 01 00 0A 08 00 4E 61 BC 00 3E 00 02 00"));
  EXPECT_EQ(seq, 0x0A01);
  EXPECT_EQ(metaSeq, 3);
}

TEST(LoggedInRequests, AuthReplyDropsTheReasonWhenAccepting) {
  const struct {
    std::uint8_t Accept;
    const char* Reason;
    const char* Frame;  // Seq 0x0020, account 12345678
  } cases[] = {
      {1, "", "2A 02 00 20 00 18  00 13 00 1A 00 00 00 00 00 00  08 31 32 33 34 35 36 37 38  01 00 00 00 00"},
      {1, "welcome", "2A 02 00 20 00 18  00 13 00 1A 00 00 00 00 00 00  08 31 32 33 34 35 36 37 38  01 00 00 00 00"},
      {0, "no", "2A 02 00 20 00 1A  00 13 00 1A 00 00 00 00 00 00  08 31 32 33 34 35 36 37 38  00 00 02 6E 6F 00 00"},
      {2, "x", "2A 02 00 20 00 19  00 13 00 1A 00 00 00 00 00 00  08 31 32 33 34 35 36 37 38  02 00 01 78 00 00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Reason);
    TPacketBuffer buf = UsedBuffer();
    std::uint16_t seq = 0x0020;
    ASSERT_TRUE(icq::BuildAuthReply(buf, 12345678, c.Accept, c.Reason, seq));
    EXPECT_EQ(ToHex(buf), Hex(c.Frame));
    EXPECT_EQ(seq, 0x0021);
  }
}

TEST(LoggedInRequests, AuthReplyRefusesAReasonThatDoesNotFit) {
  // 30 bytes besides the reason with an 8-digit account: 8162 bytes fill the record.
  TPacketBuffer buf;
  std::uint16_t seq = 5;
  // 30 + 8162 = 8192; the closing 00 00 lands on bytes 8190 and 8191.
  ASSERT_TRUE(icq::BuildAuthReply(buf, 12345678, 0, std::string(8162, 'r'), seq));
  EXPECT_EQ(buf.Len, icq::PacketCapacity);
  EXPECT_EQ(ToHex(buf.Data + 8190, 2), "00 00");
  EXPECT_FALSE(icq::BuildAuthReply(buf, 12345678, 0, std::string(8163, 'r'), seq));
  EXPECT_EQ(seq, 6);
  EXPECT_EQ(buf.Len, 0);
  // Even a reason longer than a 16-bit length can express is refused without taking a number.
  EXPECT_FALSE(icq::BuildAuthReply(buf, 12345678, 0, std::string(70000, 'r'), seq));
  EXPECT_EQ(seq, 6);
  // Accepting sends no reason, however long.
  EXPECT_TRUE(icq::BuildAuthReply(buf, 12345678, 1, std::string(70000, 'r'), seq));
  // The 30 bytes are those of the empty-reason frame, as in the first row of the table above.
  EXPECT_EQ(buf.Len, 30);
}

}  // namespace
