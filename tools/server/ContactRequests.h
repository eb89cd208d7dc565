// Parsers of the contact-list, authorization and privacy requests of signed-on clients.
#pragma once

#include "icqworks/PacketBuffer.h"  // TSnacHeader

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace icq::server {

/// One entry of a server-stored list: name, group and item numbers, type, and its TLVs.
struct TListItem {
  std::string Name;
  std::uint16_t GroupID = 0;
  std::uint16_t ItemID = 0;
  std::uint16_t ItemType = 0;
  /// TLV 0x0131, as the client sent it.
  std::string Nick;
  /// TLV 0x0066: the owner still waits for the contact's authorization.
  bool AwaitingAuth = false;
  /// The item's other TLVs, whole and in the client's order.
  std::string Extra;
  /// False when the item's TLVs overran their block or a field is longer than its limit.
  bool Valid = true;
};

/// Item types the server knows.
inline constexpr std::uint16_t ItemBuddy = 0;
inline constexpr std::uint16_t ItemGroup = 1;
inline constexpr std::uint16_t ItemPermit = 2;
inline constexpr std::uint16_t ItemDeny = 3;

/// Longest item name and nickname, and the most bytes of other TLVs an item keeps.
inline constexpr std::size_t MaxItemName = 255;
inline constexpr std::size_t MaxItemNick = 255;
inline constexpr std::size_t MaxItemExtra = 1024;
/// Longest reason of an authorization request or reply that is passed on.
inline constexpr std::size_t MaxAuthReason = 450;

/// Passes over the optional block a command with flag 0x8000 carries before its body (BE16
/// length, then that many bytes); false when it is cut short.
bool SkipSnacExtension(const TSnacHeader& Header, std::string_view& Body);

/// The items of an add, update or delete command, one after another. False when an item's
/// fixed part or its TLV block runs past the body: the items read before it are kept.
bool ParseListItems(std::string_view Body, std::vector<TListItem>& Items);

/// 0x13/0x05: the time of the client's copy of its list and its item count.
bool ParseListCheck(std::string_view Body, std::uint32_t& Changed, std::uint16_t& Count);

/// 0x13/0x18: the account asked for (Str8 decimal text) and the reason (BE16 length); the
/// reason is cut to MaxAuthReason.
bool ParseAuthRequest(std::string_view Body, std::uint32_t& UIN, std::string& Reason);

/// 0x13/0x1A: the requester (Str8 decimal text), the grant flag (1: granted), the reason
/// (BE16 length, may be absent); the reason is cut to MaxAuthReason.
bool ParseAuthReply(std::string_view Body, std::uint32_t& UIN, bool& Granted, std::string& Reason);

}  // namespace icq::server
