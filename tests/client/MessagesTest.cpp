// Messages from other users on the three channels, their acknowledgements, the
// acknowledgements of the user's own messages, and sending.
#include "tests/client/SignedOnFixture.h"

#include "icqworks/MessageRequests.h"

#include <gtest/gtest.h>

namespace clienttest {
namespace {

using Lines = std::vector<std::string>;

class Messages : public SignedOnTest {};

std::string Incoming(std::uint16_t Channel, std::string_view Tlvs, std::string_view Info = {}) {
  // The message comes from "111" on the given channel, so every event line below begins "111|".
  // Info replaces the default user information when it is given.
  return Snac(0x0004, 0x0007, MessageData(Channel, "111", Tlvs, Info));
}

TEST_F(Messages, SentMessagesReadBackAsSentAndTheirAcknowledgementsCarryTheId) {
  Client->AutoReplyText = "Parti \x80 la plage";
  // SendMessage reports success as a bool. SendAdvancedMessage gives back an optional id, and
  // later acknowledgements report that id.
  ASSERT_TRUE(Client->SendMessage(222, "\xC7" "a va ? 5 \x80"));
  const auto id = Client->SendAdvancedMessage(222, icq::MsgTypeText, "Bonjour \xE9t\xE9");
  const auto urlId = Client->SendAdvancedMessage(222, icq::MsgTypeUrl, "Site\xFEhttp://a.example/\xFEx");
  const auto awayId = Client->SendAdvancedMessage(222, icq::MsgTypeGetAway, "");
  ASSERT_TRUE(id && urlId && awayId);
  EXPECT_NE(*id, *urlId);
  // Sent(4) collects four frames the client wrote, one for each call above.
  const auto sent = Sent(4);
  ASSERT_EQ(sent.size(), 4u);
  for (const auto& f : sent) EXPECT_EQ(Kind(f), "04/06");

  // The server relays each to its recipient (here, the same client): the advanced ones
  // are acknowledged, and the acknowledgements go back to their sender.
  const auto acks = Exchange(Relayed(sent[0], "333") + Relayed(sent[1], "333") + Relayed(sent[2], "333") +
                             Relayed(sent[3], "333"));
  // The away request fires no message event, so only three lines are seen for four messages.
  EXPECT_EQ(Events.Lines, (Lines{"text 333|\xC7" "a va ? 5 \x80", "text 333|Bonjour \xE9t\xE9",
                                 "url 333|Site|http://a.example/\xFEx"}));
  ASSERT_EQ(acks.size(), 3u);
  Events.Lines.clear();
  Exchange(AckRelayed(acks[0]) + AckRelayed(acks[1]) + AckRelayed(acks[2]));
  // The two message acks carry their ids and status 0 with no text. The away request comes back as
  // an auto-reply holding AutoReplyText and the message type in decimal (0xE8 = 232).
  EXPECT_EQ(Events.Lines, (Lines{"ack 333|" + std::to_string(*id) + "|0|", "ack 333|" + std::to_string(*urlId) + "|0|",
                                 "auto-reply 333|" + std::to_string(*awayId) + "|232|Parti \x80 la plage"}));
}

TEST_F(Messages, SendingNeedsASignedOnClientAndAFrameThatHoldsTheText) {
  // An 8200-byte plain text or an 8100-byte advanced text does not fit in one frame, so the call
  // fails and sends nothing.
  EXPECT_FALSE(Client->SendMessage(222, std::string(8200, 'a')));
  EXPECT_FALSE(Client->SendAdvancedMessage(222, icq::MsgTypeText, std::string(8100, 'a')));
  // The file request type and types 0xE7 and 0xED are refused outright. An away request is refused
  // when it carries text.
  EXPECT_FALSE(Client->SendAdvancedMessage(222, icq::MsgTypeFileRequest, "x"));
  EXPECT_FALSE(Client->SendAdvancedMessage(222, 0xE7, ""));
  EXPECT_FALSE(Client->SendAdvancedMessage(222, 0xED, ""));
  EXPECT_FALSE(Client->SendAdvancedMessage(222, icq::MsgTypeGetAway, "text"));
  // Type 0xEC with no text is accepted, which shows the rejections above depend on the type and
  // the text, not on ordering.
  const auto id = Client->SendAdvancedMessage(222, 0xEC, "");
  ASSERT_TRUE(id);
  EXPECT_EQ(Sent(1).size(), 1u);  // only the last one went out

  // A client that never signed on refuses both calls, whatever the text.
  icq::TICQClient idle;
  EXPECT_FALSE(idle.SendMessage(222, "hi"));
  EXPECT_FALSE(idle.SendAdvancedMessage(222, icq::MsgTypeText, "hi"));
}

TEST_F(Messages, PlainMessages) {
  struct Case {
    const char* Name;
    std::string Command;
    Lines Expected;
  } cases[] = {
      {"ascii", Incoming(1, PlainTlv("Hello", 0) + Tlv(6, "")), {"text 111|Hello"}},
      {"windows-1252", Incoming(1, PlainTlv("\xE9t\xE9", 3)), {"text 111|\xE9t\xE9"}},
      {"ucs-2", Incoming(1, PlainTlv(Bytes("00 C7 00 61 20 AC 04 14"), 2)), {"text 111|\xC7" "a\x80?"}},
      {"no user information", Incoming(1, PlainTlv("Hi"), Bytes("00 00 00 00")), {"text 111|Hi"}},
      {"other TLVs first", Incoming(1, Tlv(0x16, "abcd") + PlainTlv("Hi")), {"text 111|Hi"}},
      {"empty text", Incoming(1, PlainTlv("")), {}},
      {"fragment length below 4", Incoming(1, PlainTlv("Hidden", 0, 3)), {}},
      {"no TLV 2", Incoming(1, Tlv(6, "") + Tlv(5, "Hi")), {}},
      {"channel 3", Incoming(3, PlainTlv("Hi")), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Events.Lines.clear();
    EXPECT_TRUE(Exchange(c.Command).empty());
    EXPECT_EQ(Events.Lines, c.Expected);
  }
}

TEST_F(Messages, AdvancedMessagesAreAcknowledged) {
  // The tail of the acknowledgement for an ordinary advanced message, appended after the echoed
  // header.
  const std::string plainAck = "00 00 00 00 01 00 00 00 00 00 00 FF FF FF 00";
  const std::string contacts = Bytes("32 FE 31 31 31 FE 41 6E 6E FE 32 32 32 FE 42 6F 62 FE");
  // A plug-in body is an empty text, 20 filler bytes, the plug-in name with a 32-bit length, Skip
  // filler bytes, and then the content with a 32-bit length. The contacts request uses 19 filler
  // bytes instead of 4.
  auto plugin = [](std::string_view Name, std::size_t Skip, std::string_view Text) {
    return Lnts("") + std::string(20, 'x') + Str32LE(Name) + std::string(Skip, 'y') + Str32LE(Text);
  };
  struct Case {
    const char* Name;
    std::uint8_t MsgType;
    std::string Tail;
    Lines Expected;
    std::string AckEnd;  // hex after the echoed header; empty when nothing is sent
  } cases[] = {
      {"rich text", 1, Lnts("{\\rtf1 Salut\\par}"), {"text 111|Salut\r\n"}, plainAck},
      {"url", 4, Lnts("Desc\xFEhttp://x/\xFEy"), {"url 111|Desc|http://x/\xFEy"}, plainAck},
      {"url without separator", 4, Lnts("http://x/"), {"url 111||http://x/"}, plainAck},
      {"empty text", 1, Lnts(""), {}, plainAck},
      {"away request", 0xE8, Lnts(""), {}, "00 00 00 00 08 00 42 65 20 62 61 63 6B 00"},
      {"contacts", 0x1A, plugin("Contacts", 4, contacts), {"contacts 111|111=Ann|222=Bob"}, plainAck},
      {"contacts request", 0x1A, plugin("Request For Contacts", 19, "Please"), {"contacts? 111|Please"}, plainAck},
      {"other plug-in", 0x1A, plugin("Greeting Card", 4, "x"), {}, plainAck},
      {"file request", 3, Lnts("Photos") + "zzzz" + Lnts("a.jpg") + Le32(123456),
       {"file 1 01020304 0506 111 Photos|a.jpg|123456|4660"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Events.Lines.clear();
    // Both settings are restored in every iteration, because a case could change them.
    Client->ConvertRTF = true;
    Client->AutoReplyText = "Be back";
    const std::string header = AdvancedHeader(c.MsgType);
    const auto frames = Exchange(Incoming(2, AdvancedTlv(header, c.Tail)));
    EXPECT_EQ(Events.Lines, c.Expected);
    if (c.AckEnd.empty()) {
      EXPECT_TRUE(frames.empty());
      continue;
    }
    ASSERT_EQ(frames.size(), 1u);
    // frames[0].substr(6) drops the frame header, whose sequence number changes from send to send.
    // The ack then repeats fixed bytes, the recipient "111", the echoed header and the tail.
    EXPECT_EQ(HexOf(frames[0].substr(6)), HexOf(Bytes("00 04 00 0B 00 00 00 00 00 00 01 02 03 04 05 06 07 08 00 02"
                                                      "03 31 31 31 00 03") +
                                                header + Bytes(c.AckEnd)));
  }
}

TEST_F(Messages, AdvancedMessagesThatDoNotMatchGetNoAnswer) {
  const std::string text = Lnts("Hi");
  // A cancellation, a header of another kind, an empty TLV 3 and a plain TLV on channel 2 are all
  // skipped silently.
  const std::string burst = Incoming(2, AdvancedTlv(AdvancedHeader(1), text, 1)) +       // a cancellation
                            Incoming(2, AdvancedTlv(AdvancedHeader(1, 0, 0x1C), text)) +  // another header
                            Incoming(2, Tlv(0x0003, "")) + Incoming(2, PlainTlv("Hi"));
  EXPECT_TRUE(Exchange(burst).empty());
  EXPECT_TRUE(Events.Lines.empty());
}

TEST_F(Messages, RelayedMessages) {
  auto relayed = [](std::uint16_t Type, std::string_view Text, std::string_view Tail = {}) {
    // A relayed message is TLV 5 holding the sender as 32-bit little-endian, a 16-bit type, the
    // text, and an optional plug-in tail.
    return Incoming(4, Tlv(0x0005, Le32(111) + Le16(Type) + Lnts(Text) + std::string(Tail)));
  };
  // The SMS text is UTF-8, and the event gives it back as single bytes: "\xC3\xA9" becomes "\xE9".
  const std::string sms = "<sms_message><source>ICQ</source><sender>+33 6</sender><text>\xC3\xA9t\xC3\xA9</text>"
                          "</sms_message>";
  struct Case {
    const char* Name;
    std::string Command;
    Lines Expected;
  } cases[] = {
      {"text", relayed(1, "Hi"), {"text 111|Hi"}},
      {"url", relayed(4, "D\xFEu"), {"url 111|D|u"}},
      {"flags set", relayed(0x0101, "Hi"), {}},
      {"sms without a time", relayed(0x1A, "", std::string(20, 'x') + Str32LE("ICQSMS") + std::string(7, 'y') + Str32LE(sms)),
       {"sms ICQ|+33 6||\xE9t\xE9"}},
      {"other plug-in", relayed(0x1A, "", std::string(20, 'x') + Str32LE("ICQSMX") + std::string(7, 'y') + Str32LE(sms)),
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Events.Lines.clear();
    EXPECT_TRUE(Exchange(c.Command).empty());  // never acknowledged
    EXPECT_EQ(Events.Lines, c.Expected);
  }
}

TEST_F(Messages, AcknowledgementsOfOwnMessages) {
  auto ack = [](std::uint8_t MsgType, std::uint8_t Status, std::string_view Text) {
    // Acknowledgement of the user's own message to 222. The events report 42 as its message id.
    return Snac(0x0004, 0x000B, Bytes("01 02 03 04 00 2A 07 08 00 02") + Str8("222") + Bytes("00 03") +
                                    AdvancedHeader(MsgType) + static_cast<char>(Status) + Bytes("00 00 00") + Lnts(Text));
  };
  struct Case {
    std::uint8_t MsgType;
    std::uint8_t Status;
    Lines Expected;
  } cases[] = {
      {1, 0, {"ack 222|42|0|"}},       // shown: no text read
      {1, 4, {"ack 222|42|4|Away"}},   // kept while away, with the away text
      {1, 14, {"ack 222|42|14|Away"}},
      {1, 1, {}},
      {0xE9, 0, {"auto-reply 222|42|233|Away"}},
      {0xE9, 2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.MsgType) + "/" + std::to_string(c.Status));
    Events.Lines.clear();
    Exchange(ack(c.MsgType, c.Status, "Away"));
    EXPECT_EQ(Events.Lines, c.Expected);
  }
}

TEST_F(Messages, RefusalsOfOwnMessagesCarryTheServersCode) {
  // The code is a 16-bit value that is reported in decimal, so 0x14 shows as 20. Bytes after the
  // code do not matter. A single byte is too short to fire anything.
  Exchange(Snac(0x0004, 0x0001, Bytes("00 04")) + Snac(0x0004, 0x0001, Bytes("00 14 00 08 00 02 00 04")) +
           Snac(0x0004, 0x0001, Bytes("00")));  // the last is cut short: nothing
  EXPECT_EQ(Events.Lines, (Lines{"refused 4", "refused 20"}));
}

// Every command is sent whole, then cut at every length below what its event needs: the
// cuts fire nothing and send nothing, even though the whole command's bytes lie beyond
// their end in the client's reused buffer.
TEST_F(Messages, CommandsCutShortFireNothing) {
  // An auto reply built by hand, since the ack helper above is local to another test.
  const std::string away = Snac(0x0004, 0x000B, Bytes("01 02 03 04 00 2A 07 08 00 02") + Str8("222") + Bytes("00 03") +
                                                    AdvancedHeader(0xE8) + Bytes("04 00 00 00") + Lnts("Away"));
  struct Case {
    const char* Name;
    std::string Command;
    std::size_t Spare;  // trailing bytes that no event needs
  } cases[] = {
      {"plain", Incoming(1, PlainTlv("Hello")), 0},
      {"advanced", Incoming(2, AdvancedTlv(AdvancedHeader(1), Lnts("Hello"))), 1},
      {"file", Incoming(2, AdvancedTlv(AdvancedHeader(3), Lnts("D") + "zzzz" + Lnts("f") + Le32(9))), 0},
      {"contacts", Incoming(2, AdvancedTlv(AdvancedHeader(0x1A), Lnts("") + std::string(20, 'x') + Str32LE("Contacts") +
                                                                     "yyyy" + Str32LE("1\xFE" "1\xFE" "A\xFE"))),
       0},
      {"relayed", Incoming(4, Tlv(5, Le32(111) + Le16(1) + Lnts("Hello"))), 1},
      {"auto reply", away, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Events.Lines.clear();
    // substr(6) keeps only the data after the 6-byte frame header, so it can be cut and wrapped
    // again.
    const std::string data = c.Command.substr(6);
    std::string burst = c.Command;
    // length-- > 0 visits every cut from data.size() - Spare - 1 down to 0. With 10 data bytes and
    // Spare 1, the cuts are 8 down to 0.
    for (std::size_t length = data.size() - c.Spare; length-- > 0;) burst += Flap(2, 1, data.substr(0, length));
    Exchange(burst);
    // Only the whole command fires. A cut would add a line even if it read stale bytes past its
    // end.
    ASSERT_EQ(Events.Lines.size(), 1u);  // the whole command's
  }
}

TEST_F(Messages, ClientDestroyedByAPlugInEventSendsNoAcknowledgement) {
  Client->OnContactsReceived = [this](icq::TICQClient*, const std::string&, std::vector<std::string>) {
    // Destroying the client inside its own event checks that it stops handling the message and
    // writes no acknowledgement afterwards.
    Client.reset();
  };
  Second.Send(Incoming(2, AdvancedTlv(AdvancedHeader(0x1A), Lnts("") + std::string(20, 'x') + Str32LE("Contacts") +
                                                                "yyyy" + Str32LE("1\xFE" "1\xFE" "A\xFE"))));
  ASSERT_TRUE(icqtest::WaitUntil([&] { return !Client; }));
  ASSERT_TRUE(Second.WaitPeerClosed());
  // Taken marks how much the fixture had already read, so only frames written after the contacts
  // message are counted.
  EXPECT_EQ(CompleteFrames(std::string_view(Second.Received()).substr(Taken)), 0u);
}

TEST_F(Messages, EventsNotSetStillAcknowledge) {
  Client->OnTextMessage = nullptr;
  Client->OnContactsReceived = nullptr;
  const auto frames = Exchange(Incoming(2, AdvancedTlv(AdvancedHeader(1), Lnts("Hi"))) +
                               Incoming(2, AdvancedTlv(AdvancedHeader(0x1A), Lnts("") + std::string(20, 'x') +
                                                                                 Str32LE("Contacts") + "yyyy" +
                                                                                 Str32LE("1\xFE" "1\xFE" "A\xFE"))));
  // Both messages are acknowledged even though neither event handler is set.
  EXPECT_EQ(frames.size(), 2u);
  EXPECT_TRUE(Events.Lines.empty());
}

}  // namespace
}  // namespace clienttest
