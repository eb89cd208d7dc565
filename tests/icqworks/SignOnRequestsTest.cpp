// Byte-exact frames of the sign-on builders, their sequence numbers and their refusals.
#include "icqworks/SignOnRequests.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/Hex.h"

namespace {

using icq::TPacketBuffer;
using icqtest::Hex;
using icqtest::ToHex;
using icqtest::UsedBuffer;

// A buffer left in the state of an earlier, unrelated use: builders must start afresh.

constexpr const char* ClientIdHex =
    "49 43 51 20 49 6E 63 2E 20 2D 20 50 72 6F 64 75 63 74 20 6F 66 20 49 43 51 20 28 54 4D 29"
    "2E 32 30 30 31 62 2E 35 2E 31 35 2E 31 2E 33 36 33 34 2E 38 35";
// Everything of the login request after the masked password.
const std::string LoginTailHex = std::string("00 03 00 33") + ClientIdHex +
                                 "00 16 00 02 01 0A  00 17 00 02 00 05  00 18 00 02 00 0F"
                                 "00 19 00 02 00 01  00 1A 00 02 0E 32  00 14 00 04 00 00 00 55"
                                 "00 0F 00 02 65 6E  00 0E 00 02 75 73";

// Checks the sign-on builders byte for byte: the hello and close frames, the registration request,
// the login request and the cookie request. Each builder writes from the start of its buffer,
// often one left over from an earlier use. A successful build takes one sequence number: it writes
// the number into the FLAP header, then increments it, wrapping from 0xFFFF to 0. The size tests
// find the longest password or cookie that fills the 8192-byte record exactly; one byte more is
// refused, leaving the buffer empty and the sequence number untouched.
TEST(SignOnRequests, HelloAndCloseFramesTakeOneNumberEach) {
  TPacketBuffer buf = UsedBuffer();
  std::uint16_t seq = 0x1234;
  icq::BuildFlapHello(buf, seq);
  EXPECT_EQ(ToHex(buf), Hex("2A 01 12 34 00 04 00 00 00 01"));
  EXPECT_FALSE(buf.Overflow);
  EXPECT_EQ(seq, 0x1235);

  icq::BuildCloseFrame(buf, seq);
  EXPECT_EQ(ToHex(buf), Hex("2A 04 12 35 00 00"));
  EXPECT_EQ(seq, 0x1236);

  // 0xFFFF is written as is, and the counter then wraps to 0.
  seq = 0xFFFF;
  icq::BuildFlapHello(buf, seq);
  EXPECT_EQ(ToHex(buf), Hex("2A 01 FF FF 00 04 00 00 00 01"));
  EXPECT_EQ(seq, 0);
}

TEST(SignOnRequests, RegistrationRequestFollowsHelloWithTheNextNumber) {
  TPacketBuffer hello;
  TPacketBuffer buf = UsedBuffer();
  std::uint16_t seq = 0x0010;
  // The hello takes 0x0010, so the registration frame carries 0x0011 and leaves seq at 0x0012.
  icq::BuildFlapHello(hello, seq);
  ASSERT_TRUE(icq::BuildRegistrationRequest(buf, "abc", seq));
  EXPECT_EQ(ToHex(buf), Hex("2A 02 00 11 00 44  00 17 00 04 00 00 00 00 00 00  00 01 00 36"
                            "00 00 00 00 28 00 03 00 00 00 00 00 00 00 00 00 9E 27 00 00 9E 27 00 00"
                            "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
                            "04 00 61 62 63 00  9E 27 00 00 00 00 03 02"));
  // 6 bytes of FLAP, 10 of SNAC and 4 of TLV header come before the 0x36 = 54-byte block. The
  // password appears as 04 00 61 62 63 00, a little-endian length that counts the terminator.
  EXPECT_EQ(buf.Len, 20 + 54);
  EXPECT_EQ(seq, 0x0012);
}

TEST(SignOnRequests, RegistrationWithEmptyPasswordHasNoTerminator) {
  TPacketBuffer buf;
  std::uint16_t seq = 7;
  // An empty password is a bare zero length, 2 bytes instead of 6. The block shrinks by 4 to 0x32
  // and the FLAP length to 0x40.
  ASSERT_TRUE(icq::BuildRegistrationRequest(buf, "", seq));
  EXPECT_EQ(ToHex(buf), Hex("2A 02 00 07 00 40  00 17 00 04 00 00 00 00 00 00  00 01 00 32"
                            "00 00 00 00 28 00 03 00 00 00 00 00 00 00 00 00 9E 27 00 00 9E 27 00 00"
                            "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
                            "00 00  9E 27 00 00 00 00 03 02"));
}

TEST(SignOnRequests, RegistrationPasswordThatFillsTheRecordIsTheLongestAccepted) {
  // 20 bytes of headers, 51 of block around the password: 8121 bytes fill 8192.
  TPacketBuffer buf;
  std::uint16_t seq = 0xFFFF;
  // The block is 8121 + 51 = 8172 = 0x1FEC bytes and the FLAP length 8192 - 6 = 0x1FFA. The
  // block's fixed tail ends on the record's last byte.
  ASSERT_TRUE(icq::BuildRegistrationRequest(buf, std::string(8121, 'p'), seq));
  EXPECT_EQ(buf.Len, icq::PacketCapacity);
  EXPECT_EQ(ToHex(buf.Data + 4, 2), Hex("1F FA"));
  EXPECT_EQ(ToHex(buf.Data + 16, 4), Hex("00 01 1F EC"));
  EXPECT_EQ(ToHex(buf.Data + 8184, 8), Hex("9E 27 00 00 00 00 03 02"));
  EXPECT_EQ(seq, 0);

  seq = 0xFFFF;
  // One byte more is refused: seq keeps 0xFFFF and Len is 0.
  EXPECT_FALSE(icq::BuildRegistrationRequest(buf, std::string(8122, 'p'), seq));
  EXPECT_EQ(seq, 0xFFFF);
  EXPECT_EQ(buf.Len, 0);
  EXPECT_TRUE(buf.Overflow);
  // 70000 bytes are also more than any 16-bit length can express.
  EXPECT_FALSE(icq::BuildRegistrationRequest(buf, std::string(70000, 'p'), seq));
  EXPECT_EQ(seq, 0xFFFF);
}

TEST(SignOnRequests, LoginRequestMasksThePasswordInTheFrame) {
  const std::string password = "secret";
  TPacketBuffer buf = UsedBuffer();
  std::uint16_t seq = 1;
  // The account 12345678 travels as eight digit characters in TLV 1. The six password bytes appear
  // only masked, in TLV 2.
  ASSERT_TRUE(icq::BuildLoginRequest(buf, 12345678, password, seq));
  EXPECT_EQ(ToHex(buf), Hex("2A 01 00 01 00 83  00 00 00 01  00 01 00 08 31 32 33 34 35 36 37 38"
                            "00 02 00 06 80 43 E2 B6 5C F2" +
                            LoginTailHex));
  // The mask is applied to the frame, not to the caller's string.
  EXPECT_EQ(password, "secret");
  EXPECT_EQ(seq, 2);
}

TEST(SignOnRequests, LoginMaskRepeatsAfterSixteenBytes) {
  TPacketBuffer buf;
  std::uint16_t seq = 0x0200;
  // With 18 password bytes, the last two are masked with the same bytes as the first two. The
  // largest account takes ten digits.
  ASSERT_TRUE(icq::BuildLoginRequest(buf, 4294967295u, "abcdefghijklmnopqr", seq));
  EXPECT_EQ(ToHex(buf), Hex("2A 01 02 00 00 91  00 00 00 01  00 01 00 0A 34 32 39 34 39 36 37 32 39 35"
                            "00 02 00 12 92 44 E2 A0 5C E0 BC FA 18 C9 D2 8A 3E 14 FA 0C 82 54" +
                            LoginTailHex));
}

TEST(SignOnRequests, LoginRequestRefusesAPasswordThatDoesNotFit) {
  // 123 bytes besides the account text (8 digits) and the password.
  TPacketBuffer buf;
  std::uint16_t seq = 40;
  // 123 + 8 + 8061 = 8192 fills the record, and its last six bytes are the final TLV.
  ASSERT_TRUE(icq::BuildLoginRequest(buf, 12345678, std::string(8061, 'x'), seq));
  EXPECT_EQ(buf.Len, icq::PacketCapacity);
  EXPECT_EQ(ToHex(buf.Data + 8186, 6), Hex("00 0E 00 02 75 73"));
  EXPECT_EQ(seq, 41);

  // 8062 is refused: seq stays 41 and the buffer is left empty.
  EXPECT_FALSE(icq::BuildLoginRequest(buf, 12345678, std::string(8062, 'x'), seq));
  EXPECT_EQ(seq, 41);
  EXPECT_EQ(buf.Len, 0);
}

TEST(SignOnRequests, CookieRequestCarriesTheCookieBytesAsGiven) {
  TPacketBuffer buf = UsedBuffer();
  std::uint16_t seq = 0x0A0B;
  // The zero and 0xFF bytes of the cookie go into TLV 6 unchanged. 4 + 4 + 4 gives the FLAP length
  // 0x0C.
  ASSERT_TRUE(icq::BuildCookieRequest(buf, std::string("\x01\x02\x00\xFF", 4), seq));
  EXPECT_EQ(ToHex(buf), Hex("2A 01 0A 0B 00 0C  00 00 00 01  00 06 00 04 01 02 00 FF"));
  EXPECT_EQ(seq, 0x0A0C);

  // 6 + 4 + 4 + 8178 = 8192 fills the record. The refusal of 8179 leaves seq at 0x0A0D, after two
  // successful builds.
  ASSERT_TRUE(icq::BuildCookieRequest(buf, std::string(8178, 'c'), seq));
  EXPECT_EQ(buf.Len, icq::PacketCapacity);
  EXPECT_FALSE(icq::BuildCookieRequest(buf, std::string(8179, 'c'), seq));
  EXPECT_EQ(seq, 0x0A0D);
}

}  // namespace
