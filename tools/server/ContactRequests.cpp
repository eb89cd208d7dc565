// Parsers of the contact requests: a cursor over the input that checks what remains
// before every read, so nothing past the input is read and no field is cut short.
#include "tools/server/ContactRequests.h"

#include "tools/common/Values.h"

namespace icq::server {
namespace {

constexpr std::uint16_t TlvNick = 0x0131;
constexpr std::uint16_t TlvAwaitingAuth = 0x0066;

/// Reads big-endian numbers and prefixed strings from a view, each only when whole.
struct TCursor {
  std::string_view Rest;

  // Reads Size big-endian bytes into Value, so Size must be at most 4. For example, 01 02 gives
  // 0x0102. When too few bytes remain, it returns false and leaves both Value and Rest unchanged.
  bool Number(std::size_t Size, std::uint32_t& Value) {
    if (Rest.size() < Size) return false;
    Value = 0;
    for (std::size_t i = 0; i < Size; ++i) Value = Value << 8 | static_cast<std::uint8_t>(Rest[i]);
    Rest.remove_prefix(Size);
    return true;
  }
  bool Word(std::uint16_t& Value) {
    std::uint32_t value = 0;
    if (!Number(2, value)) return false;
    Value = static_cast<std::uint16_t>(value);
    return true;
  }
  bool Bytes(std::size_t Size, std::string_view& Value) {
    if (Rest.size() < Size) return false;
    Value = Rest.substr(0, Size);
    Rest.remove_prefix(Size);
    return true;
  }
  // If the length word is read but its bytes are short, the length stays consumed and false is
  // returned; every caller then gives up on the whole input.
  bool Str16(std::string_view& Value) {
    std::uint16_t length = 0;
    return Word(length) && Bytes(length, Value);
  }
  /// A Str8 account number; false when cut short or not a number.
  bool Uin(std::uint32_t& UIN) {
    std::uint32_t length = 0;
    std::string_view text;
    // The text length is a single byte, so it can be 0 to 255. ParseUin then decides whether the
    // text is an account number.
    if (!Number(1, length) || !Bytes(length, text)) return false;
    const auto uin = common::ParseUin(text);
    if (!uin) return false;
    UIN = *uin;
    return true;
  }
};

/// Splits an item's TLV block into nickname, mark and the rest.
void ReadItemTlvs(std::string_view Block, TListItem& Item) {
  TCursor in{Block};
  while (!in.Rest.empty()) {
    // Keeps the view from the TLV's start so that an unknown TLV can be copied whole. For example,
    // type 0x00C8 with length 2 copies 4 + 2 = 6 bytes into Extra.
    const std::string_view whole = in.Rest;
    std::uint16_t type = 0;
    std::string_view value;
    // A TLV that overruns the block marks the item invalid and stops reading it. The item keeps
    // whatever was read before.
    if (!in.Word(type) || !in.Str16(value)) {
      Item.Valid = false;
      return;
    }
    if (type == TlvNick) {
      Item.Nick.assign(value);
    } else if (type == TlvAwaitingAuth) {
      Item.AwaitingAuth = true;
    } else {
      Item.Extra += whole.substr(0, 4 + value.size());
    }
  }
  // Checked once the whole block is read. Name was already set by ParseListItems before this call.
  if (Item.Name.size() > MaxItemName || Item.Nick.size() > MaxItemNick || Item.Extra.size() > MaxItemExtra)
    Item.Valid = false;
}

}  // namespace

bool SkipSnacExtension(const TSnacHeader& Header, std::string_view& Body) {
  if ((Header.Flags & 0x8000) == 0) return true;
  if (Body.size() < 2) return false;
  const std::size_t length = static_cast<std::uint8_t>(Body[0]) << 8 | static_cast<std::uint8_t>(Body[1]);
  // The size check above makes Body.size() - 2 safe from underflow. For the block 00 06 00 01 00
  // 02 00 02, the length is 6 and 8 bytes are skipped.
  if (Body.size() - 2 < length) return false;
  Body.remove_prefix(2 + length);
  return true;
}

bool ParseListItems(std::string_view Body, std::vector<TListItem>& Items) {
  TCursor in{Body};
  while (!in.Rest.empty()) {
    TListItem item;
    std::string_view name, block;
    // Only the fixed part or a TLV block running past the body fails the parse. Bad TLVs inside
    // the block leave an item with Valid false, and it is still pushed.
    if (!in.Str16(name) || !in.Word(item.GroupID) || !in.Word(item.ItemID) || !in.Word(item.ItemType) ||
        !in.Str16(block))
      return false;
    item.Name.assign(name);
    ReadItemTlvs(block, item);
    Items.push_back(std::move(item));
  }
  return true;
}

bool ParseListCheck(std::string_view Body, std::uint32_t& Changed, std::uint16_t& Count) {
  TCursor in{Body};
  // Needs 6 bytes; anything after them is ignored.
  return in.Number(4, Changed) && in.Word(Count);
}

bool ParseAuthRequest(std::string_view Body, std::uint32_t& UIN, std::string& Reason) {
  TCursor in{Body};
  std::string_view reason;
  if (!in.Uin(UIN) || !in.Str16(reason)) return false;
  // The reason is read whole first and only then cut to MaxAuthReason.
  Reason.assign(reason.substr(0, MaxAuthReason));
  return true;
}

bool ParseAuthReply(std::string_view Body, std::uint32_t& UIN, bool& Granted, std::string& Reason) {
  TCursor in{Body};
  std::uint32_t flag = 0;
  std::string_view reason;
  if (!in.Uin(UIN) || !in.Number(1, flag)) return false;
  // Only the value 1 counts as granted; any other byte is a refusal.
  Granted = flag == 1;
  // Nothing after the flag gives an empty reason. A reason that is started must be complete.
  if (!in.Rest.empty() && !in.Str16(reason)) return false;
  Reason.assign(reason.substr(0, MaxAuthReason));
  return true;
}

}  // namespace icq::server
