// A client signed on to a scripted logged-in server, with every messaging event recorded,
// and the commands such a server sends, as bytes.
#pragma once

#include "tests/client/ClientFixture.h"
#include "tests/support/EventLoop.h"

#include <string>
#include <string_view>
#include <vector>

namespace clienttest {

inline std::string Be16(std::uint32_t Value) {
  return {static_cast<char>((Value >> 8) & 0xFF), static_cast<char>(Value & 0xFF)};
}
inline std::string Le16(std::uint32_t Value) {
  return {static_cast<char>(Value & 0xFF), static_cast<char>((Value >> 8) & 0xFF)};
}
inline std::string Le32(std::uint32_t Value) { return Le16(Value & 0xFFFF) + Le16(Value >> 16); }
inline std::string Str8(std::string_view S) { return static_cast<char>(S.size()) + std::string(S); }
inline std::string Lnts(std::string_view S) { return S.empty() ? Le16(0) : Le16(S.size() + 1) + std::string(S) + '\0'; }
inline std::string Str32LE(std::string_view S) { return Le32(static_cast<std::uint32_t>(S.size())) + std::string(S); }

/// The sender's user information as servers send it: warning level, three TLVs (class,
/// status, online time).
inline std::string UserInfo() {
  return Bytes("00 00 00 03") + Tlv(0x0001, Bytes("00 50")) + Tlv(0x0006, Bytes("00 00 00 00")) +
         Tlv(0x000F, Bytes("00 00 01 2C"));
}

/// The data of a message command: cookie, channel, sender, user information, TLVs.
inline std::string MessageData(std::uint16_t Channel, std::string_view UIN, std::string_view Tlvs,
                               std::string_view Info = {}) {
  return Bytes("01 02 03 04 05 06 07 08") + Be16(Channel) + Str8(UIN) +
         (Info.empty() ? UserInfo() : std::string(Info)) + std::string(Tlvs);
}

/// A plain message's TLV 2 with the text fragment's length, character set and bytes.
inline std::string PlainTlv(std::string_view Text, std::uint16_t Charset = 0, int Length = -1) {
  const std::uint32_t length = Length < 0 ? static_cast<std::uint32_t>(4 + Text.size()) : Length;
  return Tlv(0x0002, Bytes("05 01 00 01 01 01 01") + Be16(length) + Be16(Charset) + Bytes("00 00") + std::string(Text));
}

/// The 47 bytes of an advanced message's header, up to its message type and flags.
inline std::string AdvancedHeader(std::uint8_t MsgType, std::uint8_t Flags = 0, std::uint8_t HeaderLength = 0x1B) {
  return static_cast<char>(HeaderLength) + Bytes("00 08 00") + std::string(16, '\0') + Bytes("00 00 03 00 00 00 00 12 34") +
         Bytes("0E 00 12 34") + std::string(12, '\0') + static_cast<char>(MsgType) + static_cast<char>(Flags);
}

/// An advanced message's TLV 5 around Header, status and priority, and Tail (what follows them).
inline std::string AdvancedTlv(std::string_view Header, std::string_view Tail, std::uint16_t Kind = 0) {
  const std::string extension = std::string(Header) + Bytes("00 00 01 00") + std::string(Tail);
  return Tlv(0x0005, Be16(Kind) + Bytes("01 02 03 04 05 06 07 08") +
                         Bytes("09 46 13 49 4C 7F 11 D1 82 22 44 45 53 54 00 00") + Tlv(0x000A, Bytes("00 01")) +
                         Tlv(0x000F, "") + Tlv(0x2711, extension));
}

/// A message the client built, as the server relays it to its recipient: the recipient's
/// number replaced by the sender's, and the sender's user information added.
inline std::string Relayed(std::string_view Built, std::string_view Sender) {
  const std::string_view data = Built.substr(16);
  const std::size_t uinLength = static_cast<std::uint8_t>(data[10]);
  return Snac(0x0004, 0x0007,
              std::string(data.substr(0, 10)) + Str8(Sender) + UserInfo() + std::string(data.substr(11 + uinLength)));
}

/// An acknowledgement the client sent, as the server passes it to the message's sender.
inline std::string AckRelayed(std::string_view Built) { return Snac(0x0004, 0x000B, Built.substr(16)); }

/// A signed-on client whose messaging events are recorded as lines, talking to Second.
class SignedOnTest : public ClientTest {
 protected:
  void SetUp() override {
    ReachSecondServer(Second);
    Second.Send(Snac(0x0009, 0x0003));
    ASSERT_TRUE(Events.WaitFor("signed-on"));
    ASSERT_TRUE(WaitFrames(Second, 6));
    Taken = Second.Received().size();
    Events.Lines.clear();
    HookMessaging(*Client, Events.Lines);
  }

  static void HookMessaging(icq::TICQClient& C, std::vector<std::string>& Lines) {
    using S = const std::string&;
    C.OnTextMessage = [&Lines](icq::TICQClient*, S Msg, S UIN) { Lines.push_back("text " + UIN + "|" + Msg); };
    C.OnUrlMessage = [&Lines](icq::TICQClient*, S D, S U, S UIN) { Lines.push_back("url " + UIN + "|" + D + "|" + U); };
    C.OnContactsReceived = [&Lines](icq::TICQClient*, S UIN, std::vector<std::string> List) {
      std::string line = "contacts " + UIN;
      for (const auto& l : List) line += "|" + l;
      Lines.push_back(line);
    };
    C.OnContactsRequested = [&Lines](icq::TICQClient*, S UIN, S R) { Lines.push_back("contacts? " + UIN + "|" + R); };
    C.OnSmsMessage = [&Lines](icq::TICQClient*, S Src, S Snd, S Time, S Text) {
      Lines.push_back("sms " + Src + "|" + Snd + "|" + Time + "|" + Text);
    };
    C.OnFileOffer = [&Lines](icq::TICQClient*, const icq::TFTRequestRec& R) {
      char text[64];
      std::snprintf(text, sizeof text, "%u %08X %04X %u ", R.Kind, R.CookieHigh, R.CookieLow, R.UIN);
      Lines.push_back("file " + std::string(text) + R.Description + "|" + R.FileName + "|" +
                      std::to_string(R.FileSize) + "|" + std::to_string(R.Sequence));
    };
    C.OnStoredTextMessage = [&Lines](icq::TICQClient*, S Msg, S UIN) { Lines.push_back("stored " + UIN + "|" + Msg); };
    C.OnStoredUrlMessage = [&Lines](icq::TICQClient*, S D, S U, S UIN) {
      Lines.push_back("stored-url " + UIN + "|" + D + "|" + U);
    };
    C.OnMetaError = [&Lines](icq::TICQClient*) { Lines.push_back("meta-error"); };
    C.OnOwnInfoSaved = [&Lines](icq::TICQClient*, std::uint8_t Which, bool Success) {
      Lines.push_back("saved " + std::to_string(Which) + (Success ? " yes" : " no"));
    };
    C.OnPermissionsChanged = [&Lines](icq::TICQClient*) { Lines.push_back("permissions"); };
    C.OnSmsReport = [&Lines](icq::TICQClient*, S Src, S Net, S Id, bool Deliverable) {
      Lines.push_back("sms-report " + Src + "|" + Net + "|" + Id + (Deliverable ? "|yes" : "|no"));
    };
    C.OnAccountDeleted = [&Lines](icq::TICQClient*) { Lines.push_back("deleted"); };
    C.OnAccountDeleteFailed = [&Lines](icq::TICQClient*) { Lines.push_back("delete-failed"); };
    C.OnMessageAck = [&Lines](icq::TICQClient*, S UIN, std::uint16_t Id, std::uint8_t Status, S Text) {
      Lines.push_back("ack " + UIN + "|" + std::to_string(Id) + "|" + std::to_string(Status) + "|" + Text);
    };
    C.OnAutoReply = [&Lines](icq::TICQClient*, S UIN, std::uint16_t Id, std::uint8_t MsgType, S Text) {
      Lines.push_back("auto-reply " + UIN + "|" + std::to_string(Id) + "|" + std::to_string(MsgType) + "|" + Text);
    };
    C.OnMessageError = [&Lines](icq::TICQClient*, std::uint16_t Code) {
      Lines.push_back("refused " + std::to_string(Code));
    };
  }

  /// Sends Commands, then a command answered with a known frame, and returns the frames
  /// the client sent in between; its events are in Events.Lines.
  std::vector<std::string> Exchange(const std::string& Commands) {
    Second.Send(Commands + Snac(0x0001, 0x0003));
    std::vector<std::string> frames;
    EXPECT_TRUE(icqtest::WaitUntil([&] {
      frames = SplitFrames(std::string_view(Second.Received()).substr(Taken));
      return !frames.empty() && Kind(frames.back()) == "01/17" && CompleteFrames(frames.back()) == 1;
    }));
    Taken = Second.Received().size();
    if (!frames.empty()) frames.pop_back();
    return frames;
  }

  /// The frames the client has sent since the last look, waiting for Count of them.
  std::vector<std::string> Sent(std::size_t Count) {
    EXPECT_TRUE(icqtest::WaitUntil(
        [&] { return CompleteFrames(std::string_view(Second.Received()).substr(Taken)) >= Count; }));
    auto frames = SplitFrames(std::string_view(Second.Received()).substr(Taken));
    Taken = Second.Received().size();
    return frames;
  }

  icqtest::ScriptedPeer Second;
  std::size_t Taken = 0;
};

}  // namespace clienttest
