// Parsers of the client requests; every read goes through a packet loaded with the input's
// exact length, so nothing past the input is ever read. Fields are read as views of the
// input and copied only into what the request keeps.
#include "tools/server/Requests.h"

#include "icqworks/TextHelpers.h"
#include "tools/common/Values.h"

namespace icq::server {
namespace {

// The big-endian four-byte word that login and cookie requests must start with.
constexpr std::uint32_t ProtocolVersion = 1;
// Bytes of the registration block before the password length, kept as BlockHead.
constexpr std::size_t RegistrationHead = 40;

void Load(TPacketBuffer& Buf, std::string_view Data) { PktLoad(Buf, Data.data(), Data.size()); }

/// Reads one TLV whole; false when its header or value is cut short. Value views Buf.
bool ReadTlv(TPacketBuffer& Buf, std::uint16_t& Type, std::string_view& Value) {
  // A two-byte type and a two-byte length, both big-endian, then the value; checking the length
  // before the view makes a truncated TLV fail instead of yielding a short value.
  if (PktRemaining(Buf) < 4) return false;
  Type = static_cast<std::uint16_t>(PktGetBE(Buf, 2));
  const auto length = static_cast<std::uint16_t>(PktGetBE(Buf, 2));
  if (PktRemaining(Buf) < length) return false;
  Value = PktViewStr(Buf, length);
  return Value.size() == length;
}

}  // namespace

bool IsHello(std::string_view Data) { return Data == std::string_view("\x00\x00\x00\x01", 4); }

bool ParseSnac(std::string_view Data, TSnacHeader& Header, std::string_view& Body) {
  // Only the header is loaded into the packet; Body views the rest of Data, which may be empty.
  if (Data.size() < SnacHeaderSize) return false;
  TPacketBuffer buf;
  PktLoad(buf, Data.data(), SnacHeaderSize);
  PktGetSnac(buf, Header);
  Body = Data.substr(SnacHeaderSize);
  return true;
}

bool ParseRegistrationRequest(std::string_view Body, TRegistrationRequest& Request) {
  TPacketBuffer buf;
  Load(buf, Body);
  std::uint16_t type = 0;
  std::string_view block;
  if (!ReadTlv(buf, type, block) || type != 1) return false;
  // Needs the 40-byte head plus the two-byte length. Example: a 42-byte block whose length is 0
  // gives an empty password.
  if (block.size() < RegistrationHead + 2) return false;
  TPacketBuffer inner;
  Load(inner, block);
  Request.BlockHead = PktViewStr(inner, RegistrationHead);
  // Password length counting its terminator; 0 for an empty password.
  const auto counted = static_cast<std::uint16_t>(PktGetLE(inner, 2));
  if (counted == 0) {
    Request.Password.clear();
    return true;
  }
  // counted includes the terminator. Example: the password abc has counted 4, its fourth byte must
  // be NUL, and that NUL is dropped.
  if (PktRemaining(inner) < counted) return false;
  const std::string_view text = PktViewStr(inner, counted);
  if (text.size() != counted || text.back() != '\0') return false;
  Request.Password = text.substr(0, text.size() - 1);
  return true;
}

bool ParseLoginRequest(std::string_view Data, TLoginRequest& Request) {
  TPacketBuffer buf;
  Load(buf, Data);
  // TLVs may come in any order; unknown types are skipped, and a repeated TLV 1 or 2 replaces the
  // earlier one.
  if (PktRemaining(buf) < 4 || PktGetBE(buf, 4) != ProtocolVersion) return false;
  bool haveUin = false;
  bool havePassword = false;
  while (PktRemaining(buf) > 0) {
    std::uint16_t type = 0;
    std::string_view value;
    if (!ReadTlv(buf, type, value)) return false;
    if (type == 1) {
      const auto uin = common::ParseUin(value);
      if (!uin) return false;
      Request.UIN = *uin;
      haveUin = true;
    } else if (type == 2) {
      Request.Password = value;
      MaskPassword(Request.Password);  // masking is its own inverse
      havePassword = true;
    }
  }
  return haveUin && havePassword;
}

bool ParseCookieRequest(std::string_view Data, std::string& Cookie) {
  TPacketBuffer buf;
  Load(buf, Data);
  if (PktRemaining(buf) < 4 || PktGetBE(buf, 4) != ProtocolVersion) return false;
  while (PktRemaining(buf) > 0) {
    std::uint16_t type = 0;
    std::string_view value;
    if (!ReadTlv(buf, type, value)) return false;
    // The first TLV 6 wins; nothing after it is read, so bytes there cannot fail the parse.
    if (type == 6) {
      Cookie = value;
      return true;
    }
  }
  return false;
}

bool ParseUinList(std::string_view Body, std::vector<std::uint32_t>& UINs) {
  TPacketBuffer buf;
  Load(buf, Body);
  while (PktRemaining(buf) > 0) {
    // Each entry is a one-byte length and then that many bytes. Entries are appended, so UINs
    // keeps whatever it held before the call.
    const auto length = static_cast<std::uint8_t>(PktGetBE(buf, 1));
    if (PktRemaining(buf) < length) return false;
    const std::string_view text = PktViewStr(buf, length);
    if (const auto uin = common::ParseUin(text)) UINs.push_back(*uin);
  }
  return true;
}

bool ParseStatusRequest(std::string_view Body, TStatusRequest& Request) {
  TPacketBuffer buf;
  Load(buf, Body);
  while (PktRemaining(buf) > 0) {
    std::uint16_t type = 0;
    std::string_view value;
    if (!ReadTlv(buf, type, value)) return false;
    // A TLV 6 that is not exactly four bytes is ignored, leaving HasStatus as it was; a later TLV
    // 6 replaces an earlier one.
    if (type == 6 && value.size() == 4) {
      TPacketBuffer status;
      Load(status, value);
      Request.Status = PktGetBE(status, 4);
      Request.HasStatus = true;
    } else if (type == 0x0C) {
      Request.DirectInfo = value;
    }
  }
  return true;
}

bool ParseMetaRequest(std::string_view Body, TMetaRequest& Request) {
  TPacketBuffer buf;
  Load(buf, Body);
  std::uint16_t type = 0;
  std::string_view value;
  // Ten bytes cover the four fields read below: 2 + 4 + 2 + 2. The leading length is read and
  // discarded, not checked against the block.
  if (!ReadTlv(buf, type, value) || type != 1 || value.size() < 10) return false;
  TPacketBuffer inner;
  Load(inner, value);
  PktGetLE(inner, 2);  // length of the block
  Request.UIN = PktGetLE(inner, 4);
  Request.Type = static_cast<std::uint16_t>(PktGetLE(inner, 2));
  Request.Sequence = static_cast<std::uint16_t>(PktGetLE(inner, 2));
  return true;
}

}  // namespace icq::server
