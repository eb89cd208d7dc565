// Builders of the server's contact-list and authorization commands (family 0x13). Every
// one carries flag 0x8000 and the 8-byte block 00 06 00 01 00 02 00 02 before its body, as
// clients of the protocol expect. Each returns whole frames and takes one sequence number
// from Seq per frame.
#pragma once

#include "tools/server/ContactRequests.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace icq::server {

/// Answer codes of list changes, one per item.
inline constexpr std::uint16_t ListDone = 0x0000;
inline constexpr std::uint16_t ListNotFound = 0x0002;
inline constexpr std::uint16_t ListAlreadyThere = 0x0003;
inline constexpr std::uint16_t ListInvalid = 0x000A;
inline constexpr std::uint16_t ListLimitReached = 0x000C;
inline constexpr std::uint16_t ListAuthRequired = 0x000E;

/// 0x13/0x03: TLV 4, the most items of each type from 0 to 19 (BE16 each), Limit for the
/// contacts, permit and deny entries and groups.
std::string BuildListRights(std::uint16_t Limit, std::uint16_t& Seq);
/// 0x13/0x06: version 0, BE16 count, the items, then the BE32 time of the last change. A
/// list too long for one frame goes in several, each with its own count; all but the last
/// carry flag 0x0001 too, and only the last carries the time.
std::vector<std::string> BuildServerList(const std::vector<TListItem>& Items, std::uint32_t Changed,
                                         std::uint16_t& Seq);
/// 0x13/0x0F: the client's copy is current: BE32 time of the last change, BE16 count.
std::string BuildListUnchanged(std::uint32_t Changed, std::uint16_t Count, std::uint16_t& Seq);
/// 0x13/0x0E: one BE16 code for each item of the change, with the request's id.
std::string BuildListCodes(const std::vector<std::uint16_t>& Codes, std::uint32_t RequestId, std::uint16_t& Seq);
/// 0x13/0x19 to the owner: the requester (Str8), the reason with a LITTLE-endian 16-bit
/// length (as clients read it), then 00 00.
std::string BuildAuthRequestNotice(std::uint32_t Requester, std::string_view Reason, std::uint16_t& Seq);
/// 0x13/0x1B to the requester: the owner (Str8), the flag (1 granted, 0 refused), the
/// reason with a BE16 length.
std::string BuildAuthReplyNotice(std::uint32_t Owner, bool Granted, std::string_view Reason, std::uint16_t& Seq);
/// 0x13/0x1C to an account that needs no authorization: Adder (Str8) put it on its list.
std::string BuildAddedNotice(std::uint32_t Adder, std::uint16_t& Seq);

}  // namespace icq::server
