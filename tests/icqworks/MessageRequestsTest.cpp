// Byte-exact frames of the sending builders and of the advanced message's acknowledgement,
// their refusals, and the UCS-2 texts other clients send.
#include "icqworks/MessageRequests.h"
#include "icqworks/TextHelpers.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/Hex.h"

namespace {

using icq::TPacketBuffer;
using icqtest::FromHex;
using icqtest::Hex;
using icqtest::ToHex;
using icqtest::UsedBuffer;

// Checks the message builders and the UCS-2 converter by comparing whole frames, written as hex,
// against literal expectations. Each builder fills a buffer from UsedBuffer and writes its frame
// from the start. On success it advances the caller's sequence number by one; the FLAP header
// carries the number from before the increment. The cases share a fixed cookie, account 111 and
// sequence 0x0102, so only the length fields and the text-dependent tails differ. Refusals must
// leave the record empty with Overflow set and the sequence number unchanged.
constexpr std::uint64_t Cookie = 0x0102030405060708;

// Turns spaced hex into a string of raw bytes. The iterator-range constructor keeps zero bytes,
// which the cookie and the echoed header both contain.
std::string Str(std::string_view HexText) {
  const auto b = FromHex(HexText);
  return std::string(b.begin(), b.end());
}

// The 47 echoed bytes of an advanced text message with sequence 05 06.
const char* const TextHeader =
    "1B 00 08 00 00000000 00000000 00000000 00000000 00 00 03 00 00 00 00 05 06"
    "0E 00 05 06 000000000000 000000000000 01 00";

// The FLAP length counts the bytes after the six-byte header. For "Hi" these are 10 of SNAC, 8 of
// cookie, 2 of channel, 4 of account text, 4 of TLV header, 15 of message block and 4 of trailing
// TLV: 47 = 0x2F. The empty text drops two bytes (0x2D, block 0x0D). The Windows-1252 text has
// four bytes (0x31) and 00 03 in place of 00 00 in its charset word.
TEST(MessageRequests, PlainMessagesAreByteExact) {
  struct Case {
    const char* Text;
    const char* Frame;
  } cases[] = {
      {"Hi",
       "2A 02 01 02 00 2F  00 04 00 06 00 00 00 00 00 00  01 02 03 04 05 06 07 08  00 01  03 31 31 31"
       "00 02 00 0F  05 01 00 01 01  01 01 00 06 00 00 00 00 48 69  00 06 00 00"},
      // A byte above 0x7F marks the text as Windows-1252.
      {"\xC7" "a \x80",
       "2A 02 01 02 00 31  00 04 00 06 00 00 00 00 00 00  01 02 03 04 05 06 07 08  00 01  03 31 31 31"
       "00 02 00 11  05 01 00 01 01  01 01 00 08 00 03 00 00 C7 61 20 80  00 06 00 00"},
      {"",
       "2A 02 01 02 00 2D  00 04 00 06 00 00 00 00 00 00  01 02 03 04 05 06 07 08  00 01  03 31 31 31"
       "00 02 00 0D  05 01 00 01 01  01 01 00 04 00 00 00 00  00 06 00 00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    TPacketBuffer buf = UsedBuffer();
    // The frame carries 01 02 in its sequence field, and the builder hands back the next number
    // through this reference.
    std::uint16_t seq = 0x0102;
    ASSERT_TRUE(icq::BuildSendMessage(buf, Cookie, 111, c.Text, seq));
    EXPECT_EQ(ToHex(buf), Hex(c.Frame));
    EXPECT_EQ(seq, 0x0103);
  }
}

TEST(MessageRequests, AdvancedMessagesAreByteExact) {
  // Template with placeholders: LL is the FLAP length, RR RR the length of TLV 5 and EE EE the
  // length of the 0x2711 extension. All three grow by one for each text byte.
  const std::string head =
      "2A 02 01 02 00 LL  00 04 00 06 00 00 00 00 00 00  01 02 03 04 05 06 07 08  00 02  03 31 31 31"
      "00 05 RR RR  00 00  01 02 03 04 05 06 07 08  09 46 13 49 4C 7F 11 D1 82 22 44 45 53 54 00 00"
      "00 0A 00 02 00 01  00 0F 00 00  27 11 EE EE"
      "1B 00 08 00 00000000 00000000 00000000 00000000 00 00 03 00 00 00 00 05 06"
      "0E 00 05 06 000000000000 000000000000";
  // Each placeholder occurs exactly once in head, so every find succeeds and each replace hits the
  // intended field.
  auto frame = [&](const char* Length, const char* Rendezvous, const char* Extension, const char* Rest) {
    std::string f = head;
    f.replace(f.find("LL"), 2, Length);
    f.replace(f.find("RR RR"), 5, Rendezvous);
    f.replace(f.find("EE EE"), 5, Extension);
    return f + Rest;
  };
  // For "Hi" the extension holds the 45 echoed bytes plus the 11-byte tail: 56 = 0x38. TLV 5 adds
  // 40 bytes before that (96 = 0x60), and the FLAP body adds 28 more (124 = 0x7C). The away
  // request's empty text is a bare two-byte length with no terminator, three bytes fewer than
  // "Hi", so each of its lengths is 3 lower.
  struct Case {
    std::uint8_t MsgType;
    std::string Text;
    std::string Frame;
  } cases[] = {
      {icq::MsgTypeText, "Hi", frame("7C", "00 60", "00 38", "01 00 00 00 01 00  03 00 48 69 00")},
      {icq::MsgTypeUrl, "D\xFEu", frame("7D", "00 61", "00 39", "04 00 00 00 01 00  04 00 44 FE 75 00")},
      // An automatic-message request: flags 3, empty text.
      {icq::MsgTypeGetAway, "", frame("79", "00 5D", "00 35", "E8 03 00 00 01 00  00 00")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.MsgType);
    TPacketBuffer buf = UsedBuffer();
    std::uint16_t seq = 0x0102;
    ASSERT_TRUE(icq::BuildAdvancedMessage(buf, Cookie, 111, c.MsgType, 0x0506, c.Text, seq));
    EXPECT_EQ(ToHex(buf), Hex(c.Frame));
    EXPECT_EQ(seq, 0x0103);
  }
}

TEST(MessageRequests, AcknowledgementsEchoTheMessageAndAnswerAutoRequests) {
  // head is the 8-byte cookie plus a two-byte channel word, and header is the 47 bytes of
  // TextHeader. The builder echoes both and requires exactly these sizes, as the refusal test
  // shows.
  const std::string head = Str("01 02 03 04 05 06 07 08 00 02");
  const std::string header = Str(TextHeader);
  const std::string start =
      "2A 02 01 02 00 LL  00 04 00 0B 00 00 00 00 00 00  01 02 03 04 05 06 07 08 00 02  03 31 31 31  00 03" +
      std::string(TextHeader) + "00 00 00 00";
  // An ordinary acknowledgement totals 10 + 10 + 4 + 2 + 47 + 4 + 11 = 88 = 0x58 and ignores the
  // reply text. An auto request instead ends with the reply as a length-prefixed, terminated
  // string: "away" takes 7 bytes (0x54), and an empty reply takes only its two length bytes
  // (0x4F).
  struct Case {
    bool AutoRequest;
    const char* AutoReplyText;
    const char* Length;
    const char* Rest;
  } cases[] = {
      {false, "away", "58", "01 00 00 00 00 00 00 FF FF FF 00"},
      {true, "away", "54", "05 00 61 77 61 79 00"},
      {true, "", "4F", "00 00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Length);
    TPacketBuffer buf = UsedBuffer();
    std::uint16_t seq = 0x0102;
    ASSERT_TRUE(icq::BuildMessageAck(buf, head, "111", header, c.AutoRequest, c.AutoReplyText, seq));
    std::string expected = start;
    expected.replace(expected.find("LL"), 2, c.Length);
    EXPECT_EQ(ToHex(buf), Hex(expected + c.Rest));
    EXPECT_EQ(seq, 0x0103);
  }
}

TEST(MessageRequests, WhatDoesNotFitOneFrameIsRefused) {
  // Frame sizes around a text: plain 16 + 8 + 2 + 4 + 4 + 13 + 4, advanced 16 + 8 + 2 + 4 + 100 + 3.
  const std::size_t plainLargest = 8192 - (16 + 8 + 2 + 4 + 4 + 13 + 4);
  // These parts sum to 128, leaving 8064 text bytes for an advanced frame that fills the record.
  const std::size_t advancedLargest = 8192 - (16 + 8 + 2 + 4 + 4 + 2 + 8 + 16 + 6 + 4 + 4 + 51 + 3);
  TPacketBuffer buf = UsedBuffer();
  std::uint16_t seq = 7;
  EXPECT_TRUE(icq::BuildSendMessage(buf, Cookie, 111, std::string(plainLargest, 'a'), seq));
  EXPECT_EQ(buf.Len, 8192);
  EXPECT_TRUE(icq::BuildAdvancedMessage(buf, Cookie, 111, 1, 1, std::string(advancedLargest, 'a'), seq));
  EXPECT_EQ(buf.Len, 8192);
  // The two successful builds moved seq from 7 to 9; none of the refusals below may change it.
  EXPECT_EQ(seq, 9);

  // With one byte more than fits, the builder leaves nothing in the record and marks Overflow.
  EXPECT_FALSE(icq::BuildSendMessage(buf, Cookie, 111, std::string(plainLargest + 1, 'a'), seq));
  EXPECT_EQ(buf.Len, 0);
  EXPECT_TRUE(buf.Overflow);
  EXPECT_FALSE(icq::BuildAdvancedMessage(buf, Cookie, 111, 1, 1, std::string(advancedLargest + 1, 'a'), seq));
  // 70000 bytes are also more than a 16-bit length field can express.
  EXPECT_FALSE(icq::BuildSendMessage(buf, Cookie, 111, std::string(70000, 'a'), seq));
  const std::string head(10, '\0');
  const std::string header(47, '\0');
  // Acknowledgements are refused in four cases: the reply does not fit, head is not 10 bytes,
  // header is not 47 bytes, or the account text is too long for a one-byte length.
  EXPECT_FALSE(icq::BuildMessageAck(buf, head, "111", header, true, std::string(8192, 'a'), seq));
  EXPECT_FALSE(icq::BuildMessageAck(buf, head.substr(1), "111", header, false, "", seq));
  EXPECT_FALSE(icq::BuildMessageAck(buf, head, "111", header.substr(1), false, "", seq));
  EXPECT_FALSE(icq::BuildMessageAck(buf, head, std::string(256, '1'), header, false, "", seq));
  EXPECT_EQ(buf.Len, 0);
  EXPECT_EQ(seq, 9);
}

TEST(Ucs2BeToAnsi, ConvertsToWindows1252WithQuestionMarksForTheRest) {
  struct Case {
    const char* Ucs2;
    const char* Ansi;
  } cases[] = {
      {"", ""},
      {"00 48 00 69", "48 69"},
      {"00 C7 00 61 20 AC", "C7 61 80"},           // Ç, a, euro sign
      {"01 53 20 19 00 FF", "9C 92 FF"},           // œ, right quote, ÿ
      {"04 14 00 41", "3F 41"},                    // Cyrillic De has no Windows-1252 byte
      {"D8 3D DE 00 00 41", "3F 41"},              // a surrogate pair is one character
      {"DE 00 D8 3D 00 41", "3F 3F 41"},           // lone surrogates
      {"00 81 00 85", "81 3F"},                    // the undefined 0x81 survives, NEL does not
      {"00 41 00", "41"},                          // half a character at the end
      {"00 00 00 41", "00 41"},
  };
  // Each pair of bytes is one big-endian code unit. A trailing odd byte is dropped. A surrogate
  // pair gives a single '?', while lone surrogates give one '?' each. A zero unit stays a zero
  // byte instead of ending the text.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Ucs2);
    const std::string ansi = icq::Ucs2BeToAnsi(Str(c.Ucs2));
    EXPECT_EQ(ToHex(ansi.data(), ansi.size()), Hex(c.Ansi));
  }
}

}  // namespace
