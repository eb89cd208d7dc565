// Messages: what other users send (plain, advanced and server-relayed messages), the
// acknowledgements of the messages the user sent, and sending.
#include "client/Client.h"
#include "client/detail/FieldReader.h"
#include "icqworks/MessageRequests.h"
#include "icqworks/TextHelpers.h"
#include "net/detail/FireEvent.h"

namespace icq {

using detail::Fire;
using detail::FireEvent;

namespace {

// Compared with the big-endian value at bytes 8 and 9 of the message head.
constexpr std::uint16_t PlainChannel = 1;
constexpr std::uint16_t AdvancedChannel = 2;
constexpr std::uint16_t RelayedChannel = 4;

// The plain channel carries its message in TLV 0x0002 and the advanced channel in TLV 0x0005.
// Inside the latter, the extension data is TLV 0x2711.
constexpr std::uint16_t TlvMessageData = 0x0002;
constexpr std::uint16_t TlvRendezvous = 0x0005;
constexpr std::uint16_t TlvExtension = 0x2711;

constexpr std::uint16_t RequestKindMessage = 0;
/// Cookie and capability after the request kind.
constexpr std::size_t RendezvousSkip = 24;
// The echoed header's first byte must equal this. SequenceAt and MsgTypeAt are byte offsets within
// that header.
constexpr std::uint8_t ExtensionHeaderLength = 27;
constexpr std::size_t SequenceAt = 27;
constexpr std::size_t MsgTypeAt = 45;
/// Status and priority, between the echoed header and the text.
constexpr std::size_t StatusAndPriority = 4;

constexpr std::uint16_t PluginMessage = 0x001A;
constexpr const char* ContactsPlugin = "Contacts";
constexpr const char* ContactsRequestPlugin = "Request For Contacts";
constexpr const char* SmsPlugin = "ICQSMS";
// Byte counts skipped before the plugin name and before each plugin's payload.
constexpr std::size_t PluginNameSkip = 20;
constexpr std::size_t ContactsSkip = 4;
constexpr std::size_t ContactsRequestSkip = 19;
constexpr std::size_t SmsSkip = 7;

/// Statuses an acknowledgement is reported with.
constexpr bool AcceptedAckStatus(std::uint32_t Status) {
  // HandleMsgAck drops acknowledgements with any other status.
  return Status == 0 || Status == 4 || Status == 9 || Status == 10 || Status == 12 || Status == 14;
}

// True only when every bit of the mask is set in the message type.
constexpr bool AutoRequest(std::uint8_t MsgType) { return (MsgType & MsgTypeAutoMask) == MsgTypeAutoMask; }

// Reads two bytes as a big-endian 16-bit value; for example, bytes 0x01 0x02 give 0x0102. The
// caller must ensure At + 1 is inside S.
std::uint16_t Be16At(const std::string& S, std::size_t At) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(S[At]) << 8 | static_cast<std::uint8_t>(S[At + 1]));
}

}  // namespace

// Reads the fixed head and the sender's number, keeps only channels 1, 2 and 4, and skips the
// sender's user information. It then limits reading to the value of the wanted message TLV. The
// channel's handler makes its own reader on Buf and starts at that value.
void TICQClient::HandleIncomingMsg(const TFlapHeader&, const TSnacHeader&, TPacketBuffer& Buf) {
  detail::TFieldReader In(Buf);
  const std::string head = In.Bytes(MessageHeadSize);
  const std::string uin = In.Str8();
  if (!In.Ok()) return;
  const std::uint16_t channel = Be16At(head, 8);
  if (channel != PlainChannel && channel != AdvancedChannel && channel != RelayedChannel) return;

  // The sender's user information: warning level, then a counted list of TLVs.
  In.Skip(2);
  const std::uint32_t count = In.BE(2);
  // The loop also ends once the reader has failed, so a bogus count cannot run past the body.
  for (std::uint32_t i = 0; i < count && In.Ok(); ++i) {
    In.Skip(2);
    In.Skip(In.BE(2));
  }
  // The message TLV is the first of its type among the TLVs that follow; nothing past its
  // value is read.
  const std::uint16_t wanted = channel == PlainChannel ? TlvMessageData : TlvRendezvous;
  for (;;) {
    // The body ended without the wanted TLV, so the message is dropped.
    if (In.Remaining() == 0) return;
    const std::uint32_t type = In.BE(2);
    const std::uint32_t length = In.BE(2);
    if (type == wanted) {
      if (!In.Limit(length)) return;
      break;
    }
    In.Skip(length);
  }

  if (channel == PlainChannel)
    HandlePlainMessage(Buf, uin);
  else if (channel == AdvancedChannel)
    HandleAdvancedMessage(Buf, head, uin);
  else
    HandleRelayedMessage(Buf, uin);
}

void TICQClient::HandlePlainMessage(TPacketBuffer& Buf, const std::string& UIN) {
  detail::TFieldReader In(Buf);
  // The capabilities fragment, then the text fragment: its header, its length (the text
  // and the two character-set fields), the character set and its subset.
  In.Skip(2);
  In.Skip(In.BE(2));
  In.Skip(2);
  const std::uint32_t length = In.BE(2);
  const std::uint32_t charset = In.BE(2);
  In.Skip(2);
  // The length covers the text plus the two 2-byte character-set fields. For example, length 9
  // leaves 5 text bytes. A length below 4 gives empty text, and the message is dropped.
  std::string text = length < 4 ? std::string() : In.Bytes(length - 4);
  if (!In.Ok() || text.empty()) return;
  if (charset == CharsetUcs2) text = Ucs2BeToAnsi(text);
  FireEvent(OnTextMessage, this, text, UIN);
}

// Accepts only request kind 0, finds the extension TLV, and copies the header the acknowledgement
// must echo. File offers are handed to the application without an acknowledgement. Plugin messages
// fire their own events. Everything else is read as text, acknowledged, then reported.
void TICQClient::HandleAdvancedMessage(TPacketBuffer& Buf, const std::string& Head, const std::string& UIN) {
  detail::TFieldReader In(Buf);
  if (In.BE(2) != RequestKindMessage || !In.Ok()) return;
  In.Skip(RendezvousSkip);
  for (;;) {
    const std::uint32_t type = In.BE(2);
    const std::uint32_t length = In.BE(2);
    if (!In.Ok()) return;
    if (type == TlvExtension) {
      if (!In.Limit(length)) return;
      break;
    }
    In.Skip(length);
  }

  // The header that the acknowledgement echoes: its length, the sequence, the message
  // type and its flags.
  const std::string header = In.Bytes(MessageHeaderEcho);
  In.Skip(StatusAndPriority);
  // header is read before Ok is checked, so it is indexed only when the reader holds the full
  // echo.
  if (!In.Ok() || static_cast<std::uint8_t>(header[0]) != ExtensionHeaderLength) return;
  const std::uint16_t sequence = Be16At(header, SequenceAt);
  const auto msgType = static_cast<std::uint8_t>(header[MsgTypeAt]);

  std::string text;
  if (msgType == MsgTypeFileRequest) {
    TFTRequestRec request;
    request.Description = In.LNTS();
    In.Skip(4);
    request.FileName = In.LNTS();
    request.FileSize = In.LE(4);
    if (!In.Ok()) return;
    // The offer's cookie is taken from the message head: bytes 0 to 3 form the high part, and
    // bytes 4 and 5 the low part.
    request.CookieHigh = static_cast<std::uint32_t>(Be16At(Head, 0)) << 16 | Be16At(Head, 2);
    request.CookieLow = Be16At(Head, 4);
    request.UIN = static_cast<std::uint32_t>(StrToNum(UIN));
    request.Sequence = sequence;
    FireEvent(OnFileOffer, this, request);
    return;  // the offer is the application's to answer
  }
  if (msgType == MsgTypePlugin) {
    In.LNTSView();
    In.Skip(PluginNameSkip);
    const std::string_view name = In.Str32LEView();
    if (!In.Ok()) return;
    if (name == ContactsPlugin) {
      In.Skip(ContactsSkip);
      text = In.Str32LE();
      if (!In.Ok()) return;
      std::vector<std::string> contacts;
      ParseContactPairs(text, contacts);
      // A false from Fire means the handler destroyed the client, so nothing more is done.
      if (!Fire(Life, OnContactsReceived, this, UIN, std::move(contacts))) return;
    } else if (name == ContactsRequestPlugin) {
      In.Skip(ContactsRequestSkip);
      text = In.Str32LE();
      if (!In.Ok()) return;
      if (!Fire(Life, OnContactsRequested, this, UIN, text)) return;
    }
  } else {
    text = In.LNTS();
    if (!In.Ok()) return;
  }

  TPacketBuffer Ack;
  // Auto-requests are answered with AutoReplyText. A frame that cannot be built is skipped, but
  // the message is still reported; a failed send ends the call.
  if (BuildMessageAck(Ack, Head, UIN, header, AutoRequest(msgType), AutoReplyText, Seq) && !SendFrame(Ack)) return;
  // Plugin contents were already delivered through their own events.
  if (msgType == MsgTypePlugin || text.empty()) return;
  ReportMessage(msgType, std::move(text), UIN);
}

// The type is read little-endian here. Type 0x001A with the SMS plugin name fires OnSmsMessage
// with fields taken from its XML body. Other plugins are dropped, and only non-empty text and URL
// messages are reported.
void TICQClient::HandleRelayedMessage(TPacketBuffer& Buf, const std::string& UIN) {
  detail::TFieldReader In(Buf);
  In.Skip(4);  // the sender's account number again
  const std::uint32_t type = In.LE(2);
  std::string text = In.LNTS();
  if (!In.Ok()) return;
  if (type == PluginMessage) {
    In.Skip(PluginNameSkip);
    if (In.Str32LEView() != SmsPlugin) return;
    In.Skip(SmsSkip);
    const std::string body = In.Str32LE();
    if (!In.Ok()) return;
    FireEvent(OnSmsMessage, this, XmlTagValue("source", body), XmlTagValue("sender", body),
              XmlTagValue("time", body), Utf8ToAnsi(XmlTagValue("text", body)));
    return;
  }
  if (text.empty() || (type != MsgTypeText && type != MsgTypeUrl)) return;
  ReportMessage(static_cast<std::uint8_t>(type), std::move(text), UIN);
}

// Any type other than text or URL is ignored. Text is converted from RTF only when ConvertRTF is
// set.
void TICQClient::ReportMessage(std::uint8_t MsgType, std::string Text, const std::string& UIN) {
  if (MsgType == MsgTypeText) {
    if (ConvertRTF) Text = RtfToText(Text);
    FireEvent(OnTextMessage, this, Text, UIN);
  } else if (MsgType == MsgTypeUrl) {
    const auto [description, url] = SplitUrlText(Text);
    FireEvent(OnUrlMessage, this, description, url, UIN);
  }
}

void TICQClient::HandleMsgAck(const TFlapHeader&, const TSnacHeader&, TPacketBuffer& Buf) {
  detail::TFieldReader In(Buf);
  In.Skip(4);
  // The Id sits at bytes 4 and 5 of the cookie, where SendAdvancedMessage places it, so the
  // acknowledgement reports the Id that call returned.
  const auto id = static_cast<std::uint16_t>(In.BE(2));
  In.Skip(4);
  const std::string uin = In.Str8();
  In.Skip(2 + 45);
  const auto msgType = static_cast<std::uint8_t>(In.BE(1));
  In.Skip(1);
  const auto status = static_cast<std::uint8_t>(In.BE(1));
  if (!In.Ok() || !AcceptedAckStatus(status)) return;
  std::string text;
  // A reply text follows only for auto-requests or a non-zero status.
  if (AutoRequest(msgType) || status != 0) {
    In.Skip(3);
    text = In.LNTS();
    if (!In.Ok()) return;
  }
  if (AutoRequest(msgType))
    FireEvent(OnAutoReply, this, uin, id, msgType, text);
  else
    FireEvent(OnMessageAck, this, uin, id, status, text);
}

void TICQClient::HandleMessageError(TPacketBuffer& Buf) {
  detail::TFieldReader In(Buf);
  const auto code = static_cast<std::uint16_t>(In.BE(2));
  if (In.Ok()) FireEvent(OnMessageError, this, code);
}

bool TICQClient::SendMessage(std::uint32_t UIN, std::string_view Text) {
  if (!LoggedIn) return false;
  // Two random draws form the 64-bit cookie. The call returns true once the frame is built.
  const std::uint64_t cookie = static_cast<std::uint64_t>(Random()) << 32 | Random();
  TPacketBuffer Buf;
  if (!BuildSendMessage(Buf, cookie, UIN, Text, Seq)) return false;
  SendFrame(Buf);
  return true;
}

std::optional<std::uint16_t> TICQClient::SendAdvancedMessage(std::uint32_t UIN, std::uint8_t MsgType,
                                                             std::string_view Text) {
  if (!LoggedIn) return std::nullopt;
  // Auto-requests are the types from MsgTypeGetAway to MsgTypeGetFreeForChat, and they must carry
  // no text.
  const bool autoRequest = MsgType >= MsgTypeGetAway && MsgType <= MsgTypeGetFreeForChat;
  if (MsgType != MsgTypeText && MsgType != MsgTypeUrl && !autoRequest) return std::nullopt;
  if (autoRequest && !Text.empty()) return std::nullopt;
  const std::uint16_t id = NextMessageId;
  // The Id is the cookie's bytes 4 and 5; the rest of the cookie is random.
  const std::uint64_t cookie = static_cast<std::uint64_t>(Random()) << 32 | std::uint64_t{id} << 16 | (Random() & 0xFFFF);
  TPacketBuffer Buf;
  if (!BuildAdvancedMessage(Buf, cookie, UIN, MsgType, id, Text, Seq)) return std::nullopt;
  // The Id advances only for frames actually built, and wraps from 0xFFFF to 0.
  NextMessageId = static_cast<std::uint16_t>(id + 1);
  SendFrame(Buf);
  return id;
}

}  // namespace icq
