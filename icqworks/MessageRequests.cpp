// Messages on channels 1 and 2, and the acknowledgement of an advanced message.
#include "icqworks/MessageRequests.h"

#include "icqworks/detail/FrameRefusal.h"
#include "icqworks/LoggedInRequests.h"

namespace icq {

namespace {

constexpr std::uint8_t ChannelSnac = 2;
constexpr std::uint16_t FamilyMessaging = 0x0004;
constexpr std::uint16_t SendMessageSubType = 0x0006;
constexpr std::uint16_t MessageAckSubType = 0x000B;

// These message channel numbers are written in the message body; the frame itself goes on FLAP
// channel 2 in both builders.
constexpr std::uint16_t PlainChannel = 1;
constexpr std::uint16_t AdvancedChannel = 2;

constexpr std::uint16_t TlvMessageData = 0x0002;
constexpr std::uint16_t TlvRendezvous = 0x0005;
constexpr std::uint16_t TlvStoreOffline = 0x0006;
constexpr std::uint16_t TlvAckRequest = 0x000A;
constexpr std::uint16_t TlvHostCheck = 0x000F;
constexpr std::uint16_t TlvExtension = 0x2711;

// Channel 1 fragments: capabilities (one byte: text) and the text.
constexpr std::uint8_t CapabilitiesFragment[5] = {0x05, 0x01, 0x00, 0x01, 0x01};
// This is the text fragment's id; its length word counts the 4-byte character set and subset plus
// the text.
constexpr std::uint16_t TextFragmentId = 0x0101;
constexpr std::uint16_t TextFragmentHeader = 4;  // the character set and its subset

// Channel 2: the request kind of a message, the relay capability (the first identifier
// the client announces), and the extension's first header.
constexpr std::uint16_t RequestKindMessage = 0;
// The relay capability is the first 16 bytes of CapabilityGuids, copied as stored.
constexpr std::size_t RelayCapabilitySize = 16;
// Each header length counts its header less its own 2-byte word: the first header is 29 bytes, the
// second 16.
constexpr std::uint16_t ExtensionHeaderLength = 27;
constexpr std::uint16_t ProtocolVersion = 8;
constexpr std::uint32_t ClientCapabilityFlags = 3;
constexpr std::uint16_t SecondHeaderLength = 14;
constexpr std::uint8_t AutoRequestFlags = 0x03;
constexpr std::uint16_t NormalPriority = 1;
// Header length byte through priority: 51 bytes before the text.
constexpr std::size_t ExtensionFixedSize = 51;

constexpr std::uint8_t PlainAck[11] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00};
constexpr std::uint16_t AckReason = 3;

/// Frame, SNAC header, cookie, channel and recipient: the start of both messages.
void PutMessageHead(TPacketBuffer& Buf, std::uint64_t Cookie, std::uint16_t Channel, std::uint32_t UIN,
                    std::uint16_t& Seq) {
  PktPutFlap(Buf, ChannelSnac, Seq);
  PktPutSnac(Buf, FamilyMessaging, SendMessageSubType, 0, 0);
  // The 64-bit cookie goes out big-endian, high half first.
  PktPutBE(Buf, static_cast<std::uint32_t>(Cookie >> 32), 4);
  PktPutBE(Buf, static_cast<std::uint32_t>(Cookie), 4);
  PktPutBE(Buf, Channel, 2);
  PktPutUin8(Buf, UIN);
}

// Any byte above 0x7F makes the message use CharsetAnsi instead of CharsetAscii.
bool HasHighByte(std::string_view Text) {
  for (char c : Text) {
    if (static_cast<unsigned char>(c) > 0x7F) return true;
  }
  return false;
}

}  // namespace

bool BuildSendMessage(TPacketBuffer& Buf, std::uint64_t Cookie, std::uint32_t UIN, std::string_view Text,
                      std::uint16_t& Seq) {
  // Text longer than the whole record cannot fit and is refused before a number is taken; shorter
  // text that still overflows is caught by FinishFrame.
  if (Text.size() > PacketCapacity) return detail::RefuseFrame(Buf, Seq, Seq);
  const std::uint16_t seqOnEntry = Seq;
  PutMessageHead(Buf, Cookie, PlainChannel, UIN, Seq);
  // The fragment is its id and length (4), character set and subset (4) and the text. "hi" gives
  // 10, and TLV 0x0002 then declares 5 + 10 = 15.
  const std::size_t textFragment = 4 + TextFragmentHeader + Text.size();
  PktPutBE(Buf, TlvMessageData, 2);
  PktPutBE(Buf, static_cast<std::uint32_t>(sizeof CapabilitiesFragment + textFragment), 2);
  PktPutBytes(Buf, CapabilitiesFragment, sizeof CapabilitiesFragment);
  PktPutBE(Buf, TextFragmentId, 2);
  PktPutBE(Buf, static_cast<std::uint32_t>(TextFragmentHeader + Text.size()), 2);
  PktPutBE(Buf, HasHighByte(Text) ? CharsetAnsi : CharsetAscii, 2);
  PktPutBE(Buf, 0, 2);
  PktPutStr(Buf, Text);
  PktPutTLVBytes(Buf, TlvStoreOffline, 0, nullptr);
  return detail::FinishFrame(Buf, Seq, seqOnEntry);
}

bool BuildAdvancedMessage(TPacketBuffer& Buf, std::uint64_t Cookie, std::uint32_t UIN, std::uint8_t MsgType,
                          std::uint16_t Sequence, std::string_view Text, std::uint16_t& Seq) {
  if (Text.size() > PacketCapacity) return detail::RefuseFrame(Buf, Seq, Seq);
  const std::uint16_t seqOnEntry = Seq;
  PutMessageHead(Buf, Cookie, AdvancedChannel, UIN, Seq);

  // This must match what PktPutLNTS writes last, since every enclosing length is written before
  // the text. It is 2 for empty text, else 2 + text + a terminating zero, so "ok" gives 5.
  const std::size_t textSize = Text.empty() ? 2 : 2 + Text.size() + 1;
  // The 51 fixed bytes are the first header (29), the second (16), and type, flags, status and
  // priority (6).
  const std::size_t extensionSize = ExtensionFixedSize + textSize;
  // Request kind, cookie, capability, TLV 0x000A (6), empty TLV 0x000F (4) and the extension's
  // type and length (4) make 40. "ok" gives 40 + 56 = 96.
  const std::size_t rendezvousSize = 2 + 8 + RelayCapabilitySize + 6 + 4 + 4 + extensionSize;
  PktPutBE(Buf, TlvRendezvous, 2);
  PktPutBE(Buf, static_cast<std::uint32_t>(rendezvousSize), 2);
  PktPutBE(Buf, RequestKindMessage, 2);
  PktPutBE(Buf, static_cast<std::uint32_t>(Cookie >> 32), 4);
  PktPutBE(Buf, static_cast<std::uint32_t>(Cookie), 4);
  PktPutBytes(Buf, CapabilityGuids, RelayCapabilitySize);
  PktPutTLVInt(Buf, TlvAckRequest, 2, 1);
  PktPutTLVBytes(Buf, TlvHostCheck, 0, nullptr);

  PktPutBE(Buf, TlvExtension, 2);
  PktPutBE(Buf, static_cast<std::uint32_t>(extensionSize), 2);
  // First header: its length, the protocol version, an empty plug-in identifier, the
  // client's capability flags, and the sequence.
  PktPutLE(Buf, ExtensionHeaderLength, 2);
  PktPutLE(Buf, ProtocolVersion, 2);
  // Sixteen zero bytes form the empty plug-in identifier, followed by two more zero bytes.
  for (int i = 0; i < 4; ++i) PktPutBE(Buf, 0, 4);
  PktPutBE(Buf, 0, 2);
  PktPutLE(Buf, ClientCapabilityFlags, 4);
  PktPutBE(Buf, 0, 1);
  PktPutBE(Buf, Sequence, 2);
  // Second header: its length, the sequence again, twelve zero bytes.
  PktPutLE(Buf, SecondHeaderLength, 2);
  PktPutBE(Buf, Sequence, 2);
  for (int i = 0; i < 3; ++i) PktPutBE(Buf, 0, 4);
  PktPutBE(Buf, MsgType, 1);
  // The auto-request flags are set only when MsgType has every bit of MsgTypeAutoMask.
  PktPutBE(Buf, (MsgType & MsgTypeAutoMask) == MsgTypeAutoMask ? AutoRequestFlags : 0, 1);
  PktPutLE(Buf, 0, 2);
  PktPutLE(Buf, NormalPriority, 2);
  PktPutLNTS(Buf, Text);
  return detail::FinishFrame(Buf, Seq, seqOnEntry);
}

bool BuildMessageAck(TPacketBuffer& Buf, std::string_view Head, std::string_view UinText, std::string_view Header,
                     bool AutoRequest, std::string_view AutoReplyText, std::uint16_t& Seq) {
  // Head and Header are echoed byte for byte, so each must be exactly its expected size; UinText
  // must fit its one-byte length.
  if (Head.size() != MessageHeadSize || Header.size() != MessageHeaderEcho || UinText.size() > 0xFF ||
      AutoReplyText.size() > PacketCapacity)
    return detail::RefuseFrame(Buf, Seq, Seq);
  const std::uint16_t seqOnEntry = Seq;
  PktPutFlap(Buf, ChannelSnac, Seq);
  PktPutSnac(Buf, FamilyMessaging, MessageAckSubType, 0, 0);
  PktPutStr(Buf, Head);
  PktPutStr8(Buf, UinText);
  // Reason 3 is followed by the echoed header and four zero bytes; what follows depends on
  // AutoRequest.
  PktPutBE(Buf, AckReason, 2);
  PktPutStr(Buf, Header);
  PktPutBE(Buf, 0, 4);
  // An auto-request answer carries the reply text; any other gets the fixed 11-byte PlainAck.
  if (AutoRequest)
    PktPutLNTS(Buf, AutoReplyText);
  else
    PktPutBytes(Buf, PlainAck, sizeof PlainAck);
  return detail::FinishFrame(Buf, Seq, seqOnEntry);
}

}  // namespace icq
