// The messaging family on the server side: request readers and the frames sent to clients.
#include "tools/server/Messages.h"

#include "icqworks/PacketBuffer.h"
#include "icqworks/TextHelpers.h"
#include "tools/common/Values.h"

#include <ctime>

namespace icq::server {
namespace {

// The user-class value written as TLV 1 of every incoming message's user-information block.
constexpr std::uint16_t UserClassIcq = 0x0050;

/// Reads fixed-size fields from a string, never past its end.
class TCursor {
 public:
  explicit TCursor(std::string_view Data) : Data(Data) {}
  // On a short read neither Out nor the cursor changes, so a failed Take consumes nothing.
  bool Take(std::size_t Count, std::string_view& Out) {
    if (Data.size() < Count) return false;
    Out = Data.substr(0, Count);
    Data.remove_prefix(Count);
    return true;
  }
  bool BE16(std::uint16_t& Out) {
    std::string_view b;
    if (!Take(2, b)) return false;
    // Big-endian: the bytes 0x01 0x02 give 0x0102.
    Out = static_cast<std::uint16_t>(static_cast<unsigned char>(b[0]) << 8 | static_cast<unsigned char>(b[1]));
    return true;
  }
  bool Str8(std::string_view& Out) {
    std::string_view n;
    // A one-byte length, then that many bytes: "\x03abc" gives "abc". If the bytes fall short, the
    // length byte has already been consumed when false is returned.
    return Take(1, n) && Take(static_cast<unsigned char>(n[0]), Out);
  }
  bool Empty() const { return Data.empty(); }
  std::string_view Left() const { return Data; }

 private:
  std::string_view Data;
};

/// The frame built with the sequence number Next; Seq takes it only when the frame fits.
std::string Commit(const TPacketBuffer& Buf, std::uint16_t& Seq, std::uint16_t Next) {
  // An overflowed buffer yields an empty string and leaves Seq as it was, so a frame that is
  // dropped uses up no sequence number.
  if (Buf.Overflow) return {};
  Seq = Next;
  return std::string(reinterpret_cast<const char*>(Buf.Data), Buf.Len);
}

// Text that is not an account number gives 0, which callers take as no account.
std::uint32_t AccountNumber(std::string_view Text) { return common::ParseUin(Text).value_or(0); }

}  // namespace

bool ParseMessageRequest(std::string_view Body, TMessageRequest& Request) {
  TCursor in(Body);
  std::string_view head;
  std::string_view uin;
  if (!in.Take(10, head)) return false;
  Request.Head = head;
  // The channel is the big-endian word in bytes 8 and 9 of the 10-byte head, after the 8-byte
  // cookie.
  Request.Channel = static_cast<std::uint16_t>(static_cast<unsigned char>(head[8]) << 8 | static_cast<unsigned char>(head[9]));
  if (Request.Channel != 1 && Request.Channel != 2) return false;
  if (!in.Str8(uin)) return false;
  Request.Recipient = AccountNumber(uin);
  const std::uint16_t wanted = Request.Channel == 1 ? 0x0002 : 0x0005;
  // Reset here so that a reused Request holds nothing from an earlier body.
  Request.MessageTlv = {};
  Request.StoreIfOffline = false;
  while (!in.Empty()) {
    const std::string_view start = in.Left();
    std::uint16_t type = 0;
    std::uint16_t length = 0;
    std::string_view value;
    // Every TLV, wanted or not, must lie wholly within the body: one that runs past the end
    // rejects the whole request.
    if (!in.BE16(type) || !in.BE16(length) || !in.Take(length, value)) return false;
    // Only the first TLV of the wanted type is kept. start is the view from before its type and
    // length were read, so substr(0, 4 + length) spans the 4-byte header and the value.
    if (type == wanted && Request.MessageTlv.empty()) Request.MessageTlv = start.substr(0, 4u + length);
    // TLV 6 is only a flag: its presence counts, whatever its length or value.
    if (type == 0x0006) Request.StoreIfOffline = true;
  }
  // False when no TLV of the wanted type was found, even if every TLV was well formed.
  return !Request.MessageTlv.empty();
}

std::optional<std::string> PlainMessageText(std::string_view Value) {
  TCursor in(Value);
  while (!in.Empty()) {
    std::string_view id;
    std::uint16_t length = 0;
    std::string_view fragment;
    // Each fragment is a 2-byte id, a big-endian 2-byte length and that many bytes. A fragment
    // that runs past the end makes the whole value unreadable, even after fragments with other ids
    // were skipped.
    if (!in.Take(2, id) || !in.BE16(length) || !in.Take(length, fragment)) return std::nullopt;
    if (id != std::string_view("\x01\x01", 2)) continue;
    TCursor text(fragment);
    std::uint16_t charset = 0;
    std::string_view subset;
    // A text fragment starts with a 2-byte character set and a 2-byte subset; everything after
    // them is the text. A fragment shorter than 4 bytes gives nullopt.
    if (!text.BE16(charset) || !text.Take(2, subset)) return std::nullopt;
    const std::string_view bytes = text.Left();
    if (charset == 0x0002) return Ucs2BeToAnsi(bytes);
    // Any character set other than 2 is returned as its raw bytes, unconverted.
    return std::string(bytes);
  }
  return std::nullopt;
}

bool ParseMessageAck(std::string_view Body, TMessageAck& Ack) {
  TCursor in(Body);
  std::string_view head;
  std::string_view uin;
  if (!in.Take(10, head) || !in.Str8(uin)) return false;
  Ack.Head = head;
  Ack.Sender = AccountNumber(uin);
  // Rest may be empty; only the head and the account number have to be present.
  Ack.Rest = in.Left();
  return true;
}

std::string BuildIncomingMessage(std::string_view Head, const TPresence& Sender, std::uint32_t OnlineSeconds,
                                 std::string_view MessageTlv, std::uint16_t& Seq) {
  TPacketBuffer buf;
  // The frame is built with a copy of Seq, which Commit writes back only when the frame fits.
  std::uint16_t next = Seq;
  PktPutFlap(buf, 2, next);
  PktPutSnac(buf, 0x0004, 0x0007, 0, 0);
  PktPutStr(buf, Head);
  PktPutUin8(buf, Sender.UIN);
  PktPutBE(buf, 0, 2);  // warning level
  // This count must match the TLVs that follow: 1, 6 and 0x0F.
  PktPutBE(buf, 3, 2);  // TLVs of the user-information block
  PktPutTLVInt(buf, 0x0001, 2, UserClassIcq);
  PktPutTLVInt(buf, 0x0006, 4, Sender.Status);
  PktPutTLVInt(buf, 0x000F, 4, OnlineSeconds);
  // MessageTlv already carries its own type and length, as ParseMessageRequest kept it, so it is
  // copied as is.
  PktPutStr(buf, MessageTlv);
  PktFinishFlap(buf);
  return Commit(buf, Seq, next);
}

std::string BuildRelayedAck(std::string_view Head, std::uint32_t From, std::string_view Rest, std::uint16_t& Seq) {
  TPacketBuffer buf;
  std::uint16_t next = Seq;
  PktPutFlap(buf, 2, next);
  PktPutSnac(buf, 0x0004, 0x000B, 0, 0);
  PktPutStr(buf, Head);
  PktPutUin8(buf, From);
  PktPutStr(buf, Rest);
  PktFinishFlap(buf);
  return Commit(buf, Seq, next);
}

std::string BuildMessageError(std::uint16_t Code, std::uint32_t RequestId, std::uint16_t& Seq) {
  TPacketBuffer buf;
  std::uint16_t next = Seq;
  PktPutFlap(buf, 2, next);
  // RequestId is echoed so the sender can match the refusal to its request.
  PktPutSnac(buf, 0x0004, 0x0001, 0, RequestId);
  PktPutBE(buf, Code, 2);
  PktFinishFlap(buf);
  return Commit(buf, Seq, next);
}

std::string BuildOfflineMessage(std::uint32_t UIN, std::uint16_t MetaSeq, std::uint32_t RequestId,
                                const TStoredMessage& Message, std::uint16_t& Seq) {
  const std::time_t when = static_cast<std::time_t>(Message.Time);
  std::tm utc{};
  // The date is taken in UTC: Time 0 gives 1970, month 1, day 1, 00:00.
  gmtime_r(&when, &utc);
  TPacketBuffer value;
  PktReset(value);
  // The value's first two bytes hold the little-endian length of everything after them, patched in
  // once the rest is written.
  PktPutLE(value, 0, 2);  // the length of what follows, set below
  PktPutLE(value, UIN, 4);
  PktPutLE(value, 0x0041, 2);
  PktPutLE(value, MetaSeq, 2);
  PktPutLE(value, Message.Sender, 4);
  // tm_year counts from 1900 and tm_mon from 0, hence the +1900 and +1.
  PktPutLE(value, static_cast<std::uint32_t>(utc.tm_year + 1900), 2);
  PktPutBE(value, static_cast<std::uint32_t>(utc.tm_mon + 1), 1);
  PktPutBE(value, static_cast<std::uint32_t>(utc.tm_mday), 1);
  PktPutBE(value, static_cast<std::uint32_t>(utc.tm_hour), 1);
  PktPutBE(value, static_cast<std::uint32_t>(utc.tm_min), 1);
  PktPutLE(value, Message.Type, 2);
  PktPutLNTS(value, Message.Text);
  // Checked before the length is patched, so a cut-off value never reaches the frame.
  if (value.Overflow) return {};
  // e.g. a value of 30 bytes gets length 28, written low byte first.
  const std::uint16_t length = static_cast<std::uint16_t>(value.Len - 2);
  value.Data[0] = static_cast<std::uint8_t>(length & 0xFF);
  value.Data[1] = static_cast<std::uint8_t>(length >> 8);
  TPacketBuffer buf;
  std::uint16_t next = Seq;
  PktPutFlap(buf, 2, next);
  PktPutSnac(buf, 0x0015, 0x0003, 0, RequestId);
  // The whole value, its length prefix included, becomes TLV 1 of the reply.
  PktPutTLVBytes(buf, 1, value.Len, value.Data);
  PktFinishFlap(buf);
  return Commit(buf, Seq, next);
}

}  // namespace icq::server
