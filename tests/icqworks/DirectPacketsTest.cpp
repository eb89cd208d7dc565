// Byte-exact packets of the direct-connection handshake and file set-up.
#include "icqworks/DirectPackets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/Hex.h"

namespace {

using icq::TPacketBuffer;
using icqtest::Hex;
using icqtest::ToHex;
using icqtest::Address;
using icqtest::UsedBuffer;



// Checks byte for byte the direct-connection packets and the file set-up reply, each built into a
// TPacketBuffer whose whole contents are compared as hex. In the init packet the second address is
// written before the first, and only the byte after them depends on ProxyFlag: 04 without it, 02
// with it. The file reply refuses text that would pass PacketCapacity.
TEST(DirectPackets, InitCarriesBothAddressesAndTheProxyFlag) {
  const struct {
    bool ProxyFlag;
    const char* Packet;
  } cases[] = {
      {false, "FF 08 00 2B 00  4E 61 BC 00  00 00  90 1F 00 00  B1 7F 39 05  CB 00 71 05  C0 A8 01 02  04"
              "90 1F 00 00  11 22 33 44  50 00 00 00  03 00 00 00  00 00 00 00"},
      {true, "FF 08 00 2B 00  4E 61 BC 00  00 00  90 1F 00 00  B1 7F 39 05  CB 00 71 05  C0 A8 01 02  02"
             "90 1F 00 00  11 22 33 44  50 00 00 00  03 00 00 00  00 00 00 00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ProxyFlag);
    TPacketBuffer buf = UsedBuffer();
    icq::BuildDirectInit(buf, 0x11223344, 12345678, c.ProxyFlag, Address(192, 168, 1, 2), Address(203, 0, 113, 5),
                         8080, 87654321);
    EXPECT_EQ(ToHex(buf), Hex(c.Packet));
    // 48 bytes in all; the 2B 00 after the opening three bytes is 43, the count of bytes that
    // follow it.
    EXPECT_EQ(buf.Len, 48);
    EXPECT_FALSE(buf.Overflow);
  }
}

TEST(DirectPackets, AckAndCompletion) {
  TPacketBuffer buf = UsedBuffer();
  icq::BuildDirectAck(buf);
  EXPECT_EQ(ToHex(buf), "01 00 00 00");

  // The flag sets the byte after 01 00 00 00 and decides whether 01 00 04 00 comes before or after
  // the eight zero bytes.
  icq::BuildDirectComplete(buf, true);
  EXPECT_EQ(ToHex(buf), Hex("03  0A 00 00 00  01 00 00 00  01 00 00 00  00 00 00 00  00 00 00 00"
                            "01 00 04 00  00 00 00 00  00 00 00 00"));
  icq::BuildDirectComplete(buf, false);
  EXPECT_EQ(ToHex(buf), Hex("03  0A 00 00 00  01 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00"
                            "00 00 00 00  00 00 00 00  01 00 04 00"));
}

TEST(DirectPackets, FileSetupReply) {
  TPacketBuffer buf = UsedBuffer();
  ASSERT_TRUE(icq::BuildFileSetupReply(buf, 100, "123"));
  EXPECT_EQ(ToHex(buf), Hex("01  64 00 00 00  04 00 31 32 33 00"));
  // Empty text is written as a zero length alone, with no closing zero byte.
  ASSERT_TRUE(icq::BuildFileSetupReply(buf, 0x01020304, ""));
  EXPECT_EQ(ToHex(buf), Hex("01  04 03 02 01  00 00"));

  // 8 bytes besides the text: 8184 bytes fill the record.
  ASSERT_TRUE(icq::BuildFileSetupReply(buf, 100, std::string(8184, 't')));
  EXPECT_EQ(buf.Len, icq::PacketCapacity);
  // The length counts the closing zero: 8184 + 1 = 8185 = 0x1FF9, written little-endian as F9 1F.
  EXPECT_EQ(ToHex(buf.Data + 5, 2), "F9 1F");
  // One more byte needs 8193 bytes; the refusal empties the buffer and sets Overflow.
  EXPECT_FALSE(icq::BuildFileSetupReply(buf, 100, std::string(8185, 't')));
  EXPECT_EQ(buf.Len, 0);
  EXPECT_TRUE(buf.Overflow);
}

}  // namespace
