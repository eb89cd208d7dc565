// Tests of the trace lines: frames as hex with the password bytes hidden.
#include "tools/cli/Trace.h"

#include "icqworks/SignOnRequests.h"
#include "icqworks/TextHelpers.h"
#include "tests/support/Hex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using icq::cli::TraceHex;
using icqtest::Hex;

std::string Trace(const std::vector<std::uint8_t>& Bytes) { return TraceHex(Bytes.data(), Bytes.size()); }

std::string TraceOf(const icq::TPacketBuffer& Buf) { return TraceHex(Buf.Data, Buf.Len); }

// Hex of a text, as TraceHex writes unmasked bytes.
std::string HexOf(const std::string& Text) { return icqtest::ToHex(Text.data(), Text.size()); }

TEST(CliTrace, RegistrationRequestHidesThePasswordOnly) {
  icq::TPacketBuffer buf;
  std::uint16_t seq = 0x1234;
  icq::BuildRegistrationRequest(buf, "abc", seq);
  const std::string trace = TraceOf(buf);
  // Length 04 00 stays, then three password bytes and the terminator are hidden.
  EXPECT_NE(trace.find("04 00 xx xx xx xx 9E 27 00 00"), std::string::npos) << trace;
  EXPECT_EQ(trace.find(HexOf("abc")), std::string::npos);
  EXPECT_EQ(trace.substr(0, 11), "2A 02 12 34");
  // Everything but the four hidden bytes is shown as it is.
  std::string expected = icqtest::ToHex(buf);
  expected.replace(expected.find("04 00 61 62 63 00") + 6, 11, "xx xx xx xx");
  EXPECT_EQ(trace, expected);
}

TEST(CliTrace, LoginRequestHidesTheMaskedPassword) {
  icq::TPacketBuffer buf;
  std::uint16_t seq = 1;
  const std::string password = "secret";
  icq::BuildLoginRequest(buf, 123456, password, seq);
  std::string masked = password;
  icq::MaskPassword(masked);
  const std::string trace = TraceOf(buf);
  EXPECT_NE(trace.find("00 02 00 06 xx xx xx xx xx xx 00 03"), std::string::npos) << trace;
  EXPECT_EQ(trace.find(HexOf(masked)), std::string::npos);
  EXPECT_EQ(trace.find(HexOf(password)), std::string::npos);
  EXPECT_NE(trace.find(HexOf("123456")), std::string::npos);  // TLV 1 stays visible
}

TEST(CliTrace, OtherFramesAreShownWhole) {
  const std::vector<std::vector<std::uint8_t>> frames = {
      {0x2A, 0x01, 0x00, 0x01, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01},              // greeting
      {0x2A, 0x02, 0x00, 0x02, 0x00, 0x0A, 0x00, 0x17, 0x00, 0x05, 0, 0, 0, 0, 0, 0},  // 0x17/0x05
      {0x2A, 0x04, 0x00, 0x03, 0x00, 0x00},                                      // close
      {0x2B, 0x01, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x01},  // no marker
      {},
      {0x2A},
  };
  for (const auto& f : frames) EXPECT_EQ(Trace(f).find("xx"), std::string::npos) << Trace(f);
}

TEST(CliTrace, AnyFrameShapeStaysInsideTheBuffer) {
  // Channel-1 TLV 2 running past the end, a TLV header cut short, a registration request
  // whose lengths point outside, and one cut before its TLV: hidden up to the end, no more.
  EXPECT_EQ(Trace({0x2A, 0x01, 0, 0, 0x00, 0x0B, 0, 0, 0, 1, 0x00, 0x02, 0x00, 0x09, 0x41, 0x42, 0x43}),
            Hex("2A 01 00 00 00 0B 00 00 00 01 00 02 00 09") + " xx xx xx");
  EXPECT_EQ(Trace({0x2A, 0x01, 0, 0, 0x00, 0x06, 0, 0, 0, 1, 0x00, 0x02}), Hex("2A01 0000 0006 0000 0001 0002"));
  // Registration request: TLV 1 of length 0x30, whose password length (FF FF) passes its end.
  std::vector<std::uint8_t> reg = {0x2A, 0x02, 0, 0, 0x00, 0x3E, 0x00, 0x17, 0x00, 0x04, 0, 0, 0, 0, 0, 0,
                                   0x00, 0x01, 0x00, 0x30};
  reg.resize(20 + 40, 0);
  reg.push_back(0xFF);
  reg.push_back(0xFF);
  reg.resize(20 + 0x30, 0x55);
  std::string hidden;
  for (std::size_t i = 16; i < reg.size(); ++i) hidden += " xx";
  EXPECT_EQ(Trace(reg), Hex("2A02 0000 003E 0017 0004 0000 0000 0000") + hidden);
  EXPECT_EQ(Trace({0x2A, 0x02, 0, 0, 0x00, 0x0C, 0x00, 0x17, 0x00, 0x04, 0, 0, 0, 0, 0, 0, 0x61, 0x62}),
            Hex("2A02 0000 000C 0017 0004 0000 0000 0000") + " xx xx");
}

TEST(CliTrace, SeveralFramesInOneBuffer) {
  icq::TPacketBuffer hello, login;
  std::uint16_t seq = 7;
  icq::BuildFlapHello(hello, seq);
  icq::BuildLoginRequest(login, 42, "pw", seq);
  std::vector<std::uint8_t> both(hello.Data, hello.Data + hello.Len);
  both.insert(both.end(), login.Data, login.Data + login.Len);
  const std::string trace = Trace(both);
  EXPECT_EQ(trace.substr(0, 29), icqtest::ToHex(hello));
  EXPECT_NE(trace.find("00 02 00 02 xx xx 00 03"), std::string::npos) << trace;
}

TEST(CliTrace, LineNamesTheDirection) {
  const std::uint8_t close[] = {0x2A, 0x04, 0x00, 0x03, 0x00, 0x00};
  EXPECT_EQ(icq::cli::TraceLine(close, sizeof close, false), "sent 2A 04 00 03 00 00");
  EXPECT_EQ(icq::cli::TraceLine(close, sizeof close, true), "received 2A 04 00 03 00 00");
}

}  // namespace
