// Builders of the frames the server sends: greeting, registration and login answers, the
// sign-on commands and the presence notifications. Each returns one whole frame.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace icq::server {

/// SNAC error codes sent in the first word of a refusal.
inline constexpr std::uint16_t ErrorRateLimit = 0x0002;
/// 0x01/0x04 for a family this server does not run.
inline constexpr std::uint16_t ErrorServiceUnavailable = 0x0005;
/// A command of a family this server does not serve.
inline constexpr std::uint16_t ErrorServiceUndefined = 0x0006;
/// A command of a served family that the server does not carry out.
inline constexpr std::uint16_t ErrorNotSupported = 0x0008;
inline constexpr std::uint16_t ErrorBadRequest = 0x000E;
/// The account a request names does not exist.
inline constexpr std::uint16_t ErrorNoMatch = 0x0014;
/// A list is full: what did not fit was left out.
inline constexpr std::uint16_t ErrorListOverflow = 0x0015;
/// Login refusal codes carried by TLV 8.
inline constexpr std::uint16_t LoginBadPassword = 0x0005;
inline constexpr std::uint16_t LoginTooOften = 0x0018;
/// The login request's form is not accepted here (the MD5 login when it is off, or cannot
/// be checked): the client is to log in another way.
inline constexpr std::uint16_t LoginUseAnotherMethod = 0x0006;

/// Seq is the connection's sequence counter; each builder takes one number from it.
std::string BuildGreeting(std::uint16_t& Seq);
/// The empty channel-4 frame that ends a connection.
std::string BuildServerClose(std::uint16_t& Seq);

/// 0x17/0x05: TLV 1 whose 50-byte value echoes the request's first 40 bytes, then 00 00,
/// the number (little-endian) at offset 42 of the value, then the request's registration
/// key (its bytes 16 to 19).
std::string BuildRegistrationGranted(std::string_view BlockHead, std::uint32_t UIN, std::uint16_t& Seq);
/// 0x17/0x01 with the error code.
std::string BuildRegistrationRefused(std::uint16_t Code, std::uint16_t& Seq);

/// Channel 4: TLV 1 (the number), TLV 5 (Address, "host:port"), TLV 6 (Cookie).
std::string BuildLoginGranted(std::uint32_t UIN, std::string_view Address, std::string_view Cookie,
                              std::uint16_t& Seq);
/// Channel 4: TLV 1, then TLV 4 (a help address) and TLV 8 (Code) for a wrong password, or
/// TLV 8 first for too many logins: the second TLV tells the client which.
std::string BuildLoginRefused(std::uint32_t UIN, std::uint16_t Code, std::uint16_t& Seq);

/// Family/0x01: the refusal of a request, with its SNAC error Code (the caller gives it the
/// request's id).
std::string BuildFamilyError(std::uint16_t Family, std::uint16_t Code, std::uint16_t& Seq);

// ---- The logged-in service.

/// The families the server serves, in the order of the family list.
const std::vector<std::uint16_t>& ServedFamilies();
std::string BuildFamilyList(std::uint16_t& Seq);
/// 0x01/0x18: the version of every served family.
std::string BuildServerVersions(std::uint16_t& Seq);
/// 0x01/0x13: the message of the day.
std::string BuildMessageOfTheDay(std::uint16_t& Seq);
/// 0x01/0x07: one rate class covering every served command.
std::string BuildRateInfo(std::uint16_t& Seq);
/// 0x01/0x0F: the user's own information.
std::string BuildSelfInfo(std::uint32_t UIN, std::uint32_t Status, std::uint32_t SignOnTime, std::uint16_t& Seq);
/// 0x02/0x03, 0x03/0x03, 0x04/0x05, 0x09/0x03: the answers to the rights requests.
std::string BuildLocationRights(std::uint16_t& Seq);
std::string BuildContactRights(std::uint16_t& Seq);
std::string BuildMessagingParams(std::uint16_t& Seq);
std::string BuildPrivacyRights(std::uint16_t& Seq);

/// What a contact's online notification tells.
struct TPresence {
  std::uint32_t UIN = 0;
  std::uint32_t Status = 0;
  /// The direct-connection information the user announced (sent on only when 37 bytes).
  std::string DirectInfo;
  /// The user's address as the server sees it, first octet in the high byte.
  std::uint32_t ExternalIP = 0;
  std::uint32_t SignOnTime = 0;
};
/// 0x03/0x0B: the number, warning level 0, then TLVs 0x0C and 0x0A (when the
/// direct-connection information is known), 6 (status), 1 (class), 3 (sign-on time).
std::string BuildUserOnline(const TPresence& User, std::uint16_t& Seq);
/// 0x03/0x0C: the number, warning level 0, TLV 1 (class).
std::string BuildUserOffline(std::uint32_t UIN, std::uint16_t& Seq);
/// 0x15/0x03 data type 0x0042: no offline message is stored. RequestId and MetaSeq are
/// those of the request.
std::string BuildOfflineMessagesEnd(std::uint32_t UIN, std::uint16_t MetaSeq, std::uint32_t RequestId,
                                    std::uint16_t& Seq);

}  // namespace icq::server
