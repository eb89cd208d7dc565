// The MD5 login's parsers read through packets loaded with the input's exact length, and
// copy only what the request keeps.
#include "tools/server/Md5Login.h"

#include "icqworks/PacketBuffer.h"
#include "icqworks/TextHelpers.h"
#include "tools/common/Values.h"

namespace icq::server {
namespace {

constexpr std::uint16_t TlvUin = 0x0001;
constexpr std::uint16_t TlvHash = 0x0025;
constexpr std::uint16_t TlvOverPasswordMd5 = 0x004C;
constexpr std::size_t HashSize = 16;
// Sent as TLV 4 in every refusal of the MD5 login.
constexpr std::string_view PasswordHelp = "http://www.icq.com/password/";

/// Reads one TLV whole; false when its header or value is cut short. Value views Buf.
bool ReadTlv(TPacketBuffer& Buf, std::uint16_t& Type, std::string_view& Value) {
  // Four bytes are needed for the BE16 type and BE16 length.
  if (PktRemaining(Buf) < 4) return false;
  Type = static_cast<std::uint16_t>(PktGetBE(Buf, 2));
  const auto length = static_cast<std::uint16_t>(PktGetBE(Buf, 2));
  // The length is checked against what is left before the value is viewed, so a cut-short TLV
  // fails instead of reading past the input.
  if (PktRemaining(Buf) < length) return false;
  Value = PktViewStr(Buf, length);
  return Value.size() == length;
}

// Wraps Body in a channel-2 frame with a family 0x17 command header of the given subtype, flags 0
// and ReqID 0; PktFinishFlap completes the frame header after the body is written.
std::string Frame(std::uint16_t SubType, const TPacketBuffer& Body, std::uint16_t& Seq) {
  TPacketBuffer buf;
  PktPutFlap(buf, 2, Seq);
  PktPutSnac(buf, 0x0017, SubType, 0, 0);
  PktPutBytes(buf, Body.Data, Body.Len);
  PktFinishFlap(buf);
  return std::string(reinterpret_cast<const char*>(buf.Data), buf.Len);
}

}  // namespace

// The first TLV 1 decides the result; other TLVs before it are skipped, but an unreadable one
// anywhere before it fails the parse.
bool ParseKeyRequest(std::string_view Body, std::uint32_t& UIN) {
  TPacketBuffer buf;
  PktLoad(buf, Body.data(), Body.size());
  while (PktRemaining(buf) > 0) {
    std::uint16_t type = 0;
    std::string_view value;
    if (!ReadTlv(buf, type, value)) return false;
    if (type != TlvUin) continue;
    const auto uin = common::ParseUin(value);
    if (!uin) return false;
    UIN = *uin;
    return true;
  }
  return false;
}

bool ParseMd5LoginRequest(std::string_view Body, TMd5LoginRequest& Request) {
  TPacketBuffer buf;
  PktLoad(buf, Body.data(), Body.size());
  bool haveUin = false;
  bool haveHash = false;
  // Later TLVs of the same type overwrite earlier ones, and unknown types are skipped.
  while (PktRemaining(buf) > 0) {
    std::uint16_t type = 0;
    std::string_view value;
    if (!ReadTlv(buf, type, value)) return false;
    if (type == TlvUin) {
      const auto uin = common::ParseUin(value);
      if (!uin) return false;
      Request.UIN = *uin;
      haveUin = true;
    } else if (type == TlvHash) {
      if (value.size() != HashSize) return false;
      Request.Hash = value;
      haveHash = true;
    } else if (type == TlvOverPasswordMd5) {
      // Only the presence of TLV 0x4C counts; its value is not looked at.
      Request.OverPasswordMd5 = true;
    }
  }
  return haveUin && haveHash;
}

std::string BuildMd5Key(std::string_view Key, std::uint16_t& Seq) {
  TPacketBuffer body;
  PktReset(body);
  // The key's length goes out as two bytes, before the key text.
  PktPutBE(body, static_cast<std::uint32_t>(Key.size()), 2);
  PktPutStr(body, Key);
  return Frame(0x0007, body, Seq);
}

std::string BuildMd5LoginGranted(std::uint32_t UIN, std::string_view Address, std::string_view Cookie,
                                 std::uint16_t& Seq) {
  TPacketBuffer body;
  PktReset(body);
  // The account number is sent as decimal text, as the request carried it.
  PktPutTLVStr(body, 1, NumToStr(UIN));
  PktPutTLVStr(body, 5, Address);
  PktPutTLVStr(body, 6, Cookie);
  return Frame(0x0003, body, Seq);
}

std::string BuildMd5LoginRefused(std::uint32_t UIN, std::uint16_t Code, std::uint16_t& Seq) {
  TPacketBuffer body;
  PktReset(body);
  PktPutTLVStr(body, 1, NumToStr(UIN));
  PktPutTLVStr(body, 4, PasswordHelp);
  PktPutTLVInt(body, 8, 2, Code);
  return Frame(0x0003, body, Seq);
}

}  // namespace icq::server
