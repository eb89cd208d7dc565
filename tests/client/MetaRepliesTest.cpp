// Answers of the information service: offline messages, their end and deletion, and the
// short replies.
#include "tests/client/SignedOnFixture.h"

#include <gtest/gtest.h>

namespace clienttest {
namespace {

using Lines = std::vector<std::string>;

class MetaReplies : public SignedOnTest {};

/// A 0x15/0x03 command: TLV 1 holding the block's length, the own number, DataType, the
/// request number and Rest.
std::string Meta(std::uint16_t DataType, std::string_view Rest, std::uint16_t TlvType = 1) {
  // The request number is always 7, and the own number is always 123456.
  const std::string block = Le32(123456) + Le16(DataType) + Le16(7) + std::string(Rest);
  // The TLV starts with the block's length as 16-bit little-endian. TlvType lets a test send the
  // block under a type the client should ignore.
  return Snac(0x0015, 0x0003, Tlv(TlvType, Le16(block.size()) + block));
}

std::string Offline(std::uint32_t Sender, std::uint16_t Type, std::string_view Text) {
  // The six bytes between the sender and the type are the same for every offline message.
  return Meta(0x0041, Le32(Sender) + Bytes("D4 07 0C 18 11 05") + Le16(Type) + Lnts(Text));
}

std::string Reply(std::uint16_t SubType, std::string_view Rest = {}) {
  return Meta(0x07DA, Le16(SubType) + std::string(Rest));
}

TEST_F(MetaReplies, OfflineMessages) {
  Client->ConvertRTF = true;
  // ConvertRTF turns the rich text into plain text with a CRLF ending. Type 4 is split at its
  // first separator only. Types 0x0101 and 2 fire nothing.
  Exchange(Offline(111, 1, "Plain text") + Offline(222, 1, "{\\rtf1 Salut\\par}") + Offline(333, 4, "http://x/") +
           Offline(444, 4, "D\xFEu\xFEv") + Offline(555, 0x0101, "flags") + Offline(666, 2, "chat") +
           Offline(777, 1, ""));
  // Unlike live messages, an offline message with empty text still fires "stored".
  EXPECT_EQ(Events.Lines, (Lines{"stored 111|Plain text", "stored 222|Salut\r\n", "stored-url 333||http://x/",
                                 "stored-url 444|D|u\xFEv", "stored 777|"}));
}

TEST_F(MetaReplies, EndOfOfflineMessagesDeletesThemWithRequestNumberTwo) {
  // MetaSeq starts at 9, but the deletion uses request number 2 whatever it was. The counter
  // afterwards stands at 3, not 10.
  Client->MetaSeq = 9;
  const auto frames = Exchange(Meta(0x0042, Bytes("00")));
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(HexOf(frames[0].substr(6)),
            HexOf(Bytes("00 15 00 02 00 00 00 01 00 02  00 01 00 0A 08 00 40 E2 01 00 3E 00 02 00")));
  EXPECT_EQ(Client->MetaSeq, 3);
}

TEST_F(MetaReplies, ShortReplies) {
  const std::string report = "<sms_delivery_receipt><message_id>m1</message_id><source>ICQ</source>"
                             "<network>Orange</network><deliverable>DELIVERABLE</deliverable></sms_delivery_receipt>";
  auto smsReport = [&](std::string_view Deliverable, std::uint8_t Result = 10) {
    std::string xml = report;
    // 11 is the length of "DELIVERABLE", so the whole placeholder is replaced by the given word.
    xml.replace(xml.find("DELIVERABLE"), 11, Deliverable);
    // The result byte comes first (10 by default), followed by 12 filler bytes and the XML with
    // its 16-bit little-endian length.
    return Reply(0x0096, static_cast<char>(Result) + std::string(12, 'z') + Le16(xml.size()) + xml);
  };
  struct Case {
    const char* Name;
    std::string Command;
    Lines Expected;
    std::size_t Frames = 0;
  } cases[] = {
      {"error", Reply(0x0001), {"meta-error"}},
      {"main details saved", Reply(0x0064, "\x0A"), {"saved 0 yes"}},
      {"work details refused", Reply(0x0078, "\x14"), {"saved 1 no"}},
      {"more details saved", Reply(0x0082, "\x0A"), {"saved 2 yes"}},
      {"about saved", Reply(0x00AA, "\x0A"), {"saved 3 yes"}},
      {"saved, cut before the result", Reply(0x0064), {}},
      {"permissions", Reply(0x00A0), {"permissions"}},
      {"sms deliverable", smsReport("Yes"), {"sms-report ICQ|Orange|m1|yes"}},
      {"sms in lower case", smsReport("yes"), {"sms-report ICQ|Orange|m1|no"}},
      {"sms failed", smsReport("Yes", 0x32), {}},
      {"account deleted", Reply(0x00B4, "\x0A"), {"deleted"}, 1},
      {"account not deleted", Reply(0x00B4, "\x14"), {"delete-failed"}},
      {"account deletion, other result", Reply(0x00B4, "\x15"), {}},
      {"user details come later", Reply(0x00C8, "\x0A"), {}},
      {"TLV type 2", Meta(0x07DA, Le16(0x0001), 2), {}},
      {"other data type", Meta(0x0043, Le16(0x0001)), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Events.Lines.clear();
    const auto frames = Exchange(c.Command);
    EXPECT_EQ(Events.Lines, c.Expected);
    ASSERT_EQ(frames.size(), c.Frames);
    if (c.Frames) {
      // Bytes 2 and 3, the sequence number, are left out of the comparison. What remains is an
      // empty frame on channel 1.
      EXPECT_EQ(HexOf(frames[0].substr(0, 2) + frames[0].substr(4)), HexOf(Bytes("2A 01 00 00")));
    }
  }
}

TEST_F(MetaReplies, EventsNotSetChangeNothingButTheFarewell) {
  Client->OnOwnInfoSaved = nullptr;
  Client->OnAccountDeleted = nullptr;
  Client->OnStoredTextMessage = nullptr;
  const auto frames = Exchange(Reply(0x0064, "\x0A") + Offline(111, 1, "Hi") + Reply(0x00B4, "\x0A"));
  // With every handler unset, the deletion's frame is still written and nothing else is.
  EXPECT_EQ(frames.size(), 1u);
  EXPECT_TRUE(Events.Lines.empty());
}

TEST_F(MetaReplies, ClientDestroyedByAccountDeletedSendsNothing) {
  Client->OnAccountDeleted = [this](icq::TICQClient*) { Client.reset(); };
  Second.Send(Reply(0x00B4, "\x0A"));
  ASSERT_TRUE(icqtest::WaitUntil([&] { return !Client; }));
  ASSERT_TRUE(Second.WaitPeerClosed());
  // After the handler destroys the client, no further frame is written, and the connection just
  // closes.
  EXPECT_EQ(CompleteFrames(std::string_view(Second.Received()).substr(Taken)), 0u);
}

TEST_F(MetaReplies, OfflineMessagesCutShortFireNothing) {
  const std::string whole = Offline(111, 1, "Hello");
  const std::string data = whole.substr(6);
  std::string burst = whole;
  // Each cut from data.size() - 2 down to 0 is sent after the whole command, and none of them may
  // add a line.
  for (std::size_t length = data.size() - 1; length-- > 0;) burst += Flap(2, 1, data.substr(0, length));
  Exchange(burst);
  EXPECT_EQ(Events.Lines, Lines{"stored 111|Hello"});
}

}  // namespace
}  // namespace clienttest
