// Builders of the requests about contacts and presence: the server-stored list (request,
// activation, edit sessions and item changes), authorization requests, and the
// client-side contact list.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "icqworks/PacketBuffer.h"

namespace icq {

/// Kinds of a server-stored list item.
inline constexpr std::uint16_t ItemTypeContact = 0x0000;
inline constexpr std::uint16_t ItemTypeGroup = 0x0001;
inline constexpr std::uint16_t ItemTypeVisible = 0x0002;
inline constexpr std::uint16_t ItemTypeInvisible = 0x0003;
inline constexpr std::uint16_t ItemTypeIgnored = 0x000E;

/// TLVs of a server-stored list item: the contact's nickname (UTF-8), and the mark of a
/// contact added while its authorization is awaited (empty).
inline constexpr std::uint16_t ItemTlvNick = 0x0131;
inline constexpr std::uint16_t ItemTlvAwaitingAuth = 0x0066;

/// Answers to a change of the server-stored list, as `OnListChangeReply` reports them.
inline constexpr std::uint16_t ListChangeDone = 0x0000;
inline constexpr std::uint16_t ListChangeNotFound = 0x0002;
inline constexpr std::uint16_t ListChangeAlreadyThere = 0x0003;
/// Any other answer (invalid, limit reached, ...).
inline constexpr std::uint16_t ListChangeFailed = 0x000A;
inline constexpr std::uint16_t ListChangeAuthRequired = 0x000E;

/// One item of the server-stored list as a change request carries it. Name and Nick are
/// written as given (the list's texts are UTF-8): a contact's name is its account number
/// in decimal, a group's name its own, with ItemID 0.
struct TStoredItem {
  std::string Name;
  std::uint16_t GroupID = 0;
  std::uint16_t ItemID = 0;
  std::uint16_t ItemType = ItemTypeContact;
  /// Sent as TLV 0x0131 when not empty.
  std::string Nick;
  /// Sent as the empty TLV 0x0066.
  bool AwaitingAuth = false;
};

// Every builder here resets Buf, leaves one complete frame in its first Len bytes (SNAC on
// channel 2, flags 0, request id 0) and takes one number from Seq. Those returning bool
// return false when a text is too long for its length field or the frame does not fit:
// Len is then 0, Overflow set, and Seq unchanged.

/// SNAC 0x0013/0x0004, no body: asks for the whole server-stored list.
void BuildServerListRequest(TPacketBuffer& Buf, std::uint16_t& Seq);
/// SNAC 0x0013/0x0005: asks for the list unless the copy the client holds is current;
/// Stamp (BE32) is that copy's modification time and Count (BE16) its number of items.
void BuildServerListCheck(TPacketBuffer& Buf, std::uint32_t Stamp, std::uint16_t Count, std::uint16_t& Seq);
/// SNAC 0x0013/0x0007, no body: the list has arrived; the server may start presence.
void BuildServerListActivate(TPacketBuffer& Buf, std::uint16_t& Seq);
/// SNAC 0x0013/0x0011, no body: a list change begins.
void BuildListEditStart(TPacketBuffer& Buf, std::uint16_t& Seq);
/// SNAC 0x0013/0x0012, no body: the list change ends.
void BuildListEditEnd(TPacketBuffer& Buf, std::uint16_t& Seq);
/// SNAC 0x0013/0x0008 (add), 0x0009 (update), 0x000A (delete): one item, as the name
/// (BE16 length and bytes), BE16 GroupID, BE16 ItemID, BE16 ItemType, then the BE16 length
/// of its TLVs and the TLVs: 0x0131 the nick (when not empty), then 0x0066 (when
/// AwaitingAuth).
bool BuildListAdd(TPacketBuffer& Buf, const TStoredItem& Item, std::uint16_t& Seq);
bool BuildListUpdate(TPacketBuffer& Buf, const TStoredItem& Item, std::uint16_t& Seq);
bool BuildListDelete(TPacketBuffer& Buf, const TStoredItem& Item, std::uint16_t& Seq);
/// SNAC 0x0013/0x0018: asks account UIN for its authorization: UIN as decimal text (Str8),
/// the BE16 length of Reason and its bytes, then 00 00.
bool BuildAuthRequest(TPacketBuffer& Buf, std::uint32_t UIN, std::string_view Reason, std::uint16_t& Seq);
/// SNAC 0x0003/0x0005: removes one contact from the client-side list, its account number
/// text written as given (Str8). False when the text is over 255 bytes.
bool BuildRemoveContact(TPacketBuffer& Buf, std::string_view UinText, std::uint16_t& Seq);

}  // namespace icq
