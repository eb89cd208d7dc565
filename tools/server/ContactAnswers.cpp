// Builders of family 0x13's commands, written byte by byte into strings.
#include "tools/server/ContactAnswers.h"

namespace icq::server {
namespace {

/// Room for a command's data within one frame.
constexpr std::size_t MaxFrameBody = 8192 - 6 - 10;
constexpr std::string_view Extension("\x00\x06\x00\x01\x00\x02\x00\x02", 8);
/// Bytes of a command, from its SNAC header, that clients read (positions 0 to 8100).
constexpr std::size_t ClientReadEnd = 8101;

void Be(std::string& Out, std::uint32_t Value, int Size) {
  for (int shift = (Size - 1) * 8; shift >= 0; shift -= 8) Out += static_cast<char>((Value >> shift) & 0xFF);
}

void Str8Uin(std::string& Out, std::uint32_t UIN) {
  const std::string text = std::to_string(UIN);
  Out += static_cast<char>(text.size());
  Out += text;
}

/// A channel-2 frame of command 0x13/SubType with flag 0x8000 (plus MoreFlags), the
/// extension block and Body.
std::string Frame(std::uint16_t SubType, std::string_view Body, std::uint16_t& Seq, std::uint32_t RequestId = 0,
                  std::uint16_t MoreFlags = 0) {
  std::string out = "\x2A\x02";
  Be(out, Seq++, 2);
  Be(out, static_cast<std::uint32_t>(10 + Extension.size() + Body.size()), 2);
  Be(out, 0x0013, 2);
  Be(out, SubType, 2);
  Be(out, 0x8000 | MoreFlags, 2);
  Be(out, RequestId, 4);
  out += Extension;
  out += Body;
  return out;
}

std::string ItemBytes(const TListItem& Item) {
  std::string tlvs;
  if (!Item.Nick.empty()) {
    Be(tlvs, 0x0131, 2);
    Be(tlvs, static_cast<std::uint32_t>(Item.Nick.size()), 2);
    tlvs += Item.Nick;
  }
  if (Item.AwaitingAuth) Be(tlvs, 0x00660000, 4);
  tlvs += Item.Extra;
  std::string out;
  Be(out, static_cast<std::uint32_t>(Item.Name.size()), 2);
  out += Item.Name;
  Be(out, Item.GroupID, 2);
  Be(out, Item.ItemID, 2);
  Be(out, Item.ItemType, 2);
  Be(out, static_cast<std::uint32_t>(tlvs.size()), 2);
  out += tlvs;
  return out;
}

}  // namespace

std::string BuildListRights(std::uint16_t Limit, std::uint16_t& Seq) {
  std::string limits;
  for (std::uint16_t type = 0; type < 20; ++type) {
    const bool listed = type == 0 || type == 1 || type == 2 || type == 3;
    Be(limits, listed ? Limit : 1, 2);
  }
  std::string body;
  Be(body, 0x0004, 2);
  Be(body, static_cast<std::uint32_t>(limits.size()), 2);
  body += limits;
  return Frame(0x0003, body, Seq);
}

std::vector<std::string> BuildServerList(const std::vector<TListItem>& Items, std::uint32_t Changed,
                                         std::uint16_t& Seq) {
  // Clients read a command only up to its byte 8100 (counted from the SNAC header), so
  // every item ends by then: room after the SNAC header, the extension, the version and
  // the count. The time after the last frame's items is not read by them.
  constexpr std::size_t room = ClientReadEnd - 10 - Extension.size() - 3;
  static_assert(ClientReadEnd + 4 <= 10 + MaxFrameBody, "the last frame's time fits");
  std::vector<std::string> frames;
  std::string items;
  std::uint16_t count = 0;
  auto flush = [&](bool Last) {
    std::string body(1, '\0');
    Be(body, count, 2);
    body += items;
    if (Last) Be(body, Changed, 4);
    frames.push_back(Frame(0x0006, body, Seq, 0, Last ? 0 : 0x0001));
    items.clear();
    count = 0;
  };
  for (const TListItem& item : Items) {
    const std::string bytes = ItemBytes(item);
    if (bytes.size() > room) continue;  // never stored: the parser's limits keep items small
    if (items.size() + bytes.size() > room) flush(false);
    items += bytes;
    ++count;
  }
  flush(true);
  return frames;
}

std::string BuildListUnchanged(std::uint32_t Changed, std::uint16_t Count, std::uint16_t& Seq) {
  std::string body;
  Be(body, Changed, 4);
  Be(body, Count, 2);
  return Frame(0x000F, body, Seq);
}

std::string BuildListCodes(const std::vector<std::uint16_t>& Codes, std::uint32_t RequestId, std::uint16_t& Seq) {
  std::string body;
  for (const std::uint16_t code : Codes) {
    if (body.size() + 2 > MaxFrameBody - Extension.size()) break;
    Be(body, code, 2);
  }
  return Frame(0x000E, body, Seq, RequestId);
}

std::string BuildAuthRequestNotice(std::uint32_t Requester, std::string_view Reason, std::uint16_t& Seq) {
  const std::string_view reason = Reason.substr(0, MaxAuthReason);
  std::string body;
  Str8Uin(body, Requester);
  body += static_cast<char>(reason.size() & 0xFF);
  body += static_cast<char>(reason.size() >> 8);
  body += reason;
  Be(body, 0, 2);
  return Frame(0x0019, body, Seq);
}

std::string BuildAuthReplyNotice(std::uint32_t Owner, bool Granted, std::string_view Reason, std::uint16_t& Seq) {
  const std::string_view reason = Reason.substr(0, MaxAuthReason);
  std::string body;
  Str8Uin(body, Owner);
  body += Granted ? '\x01' : '\x00';
  Be(body, static_cast<std::uint32_t>(reason.size()), 2);
  body += reason;
  return Frame(0x001B, body, Seq);
}

std::string BuildAddedNotice(std::uint32_t Adder, std::uint16_t& Seq) {
  std::string body;
  Str8Uin(body, Adder);
  return Frame(0x001C, body, Seq);
}

}  // namespace icq::server
