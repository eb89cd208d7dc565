// Builders of the information service's answers about users and the own account: the
// seven parts of the full details, the short details, search hits and the acknowledgements
// of saved details, a changed password and a deleted account.
#pragma once

#include "tools/server/Details.h"

#include <cstdint>
#include <string>
#include <vector>

namespace icq::server {

// Reply subtypes (the data type of every reply is 0x07DA).
inline constexpr std::uint16_t ReplyGeneralSaved = 0x0064;
inline constexpr std::uint16_t ReplyAboutSaved = 0x0082;
inline constexpr std::uint16_t ReplyPasswordSaved = 0x00AA;
inline constexpr std::uint16_t ReplyAccountDeleted = 0x00B4;
inline constexpr std::uint16_t ReplyGeneral = 0x00C8;
inline constexpr std::uint16_t ReplyWork = 0x00D2;
inline constexpr std::uint16_t ReplyPersonal = 0x00DC;
inline constexpr std::uint16_t ReplyAbout = 0x00E6;
inline constexpr std::uint16_t ReplyEmails = 0x00EB;
inline constexpr std::uint16_t ReplyInterests = 0x00F0;
inline constexpr std::uint16_t ReplyBackgrounds = 0x00FA;
inline constexpr std::uint16_t ReplyShort = 0x0104;
inline constexpr std::uint16_t ReplySearchHit = 0x01A4;
inline constexpr std::uint16_t ReplySearchLast = 0x01AE;

// Result bytes: success; a refusal (bad or over-long request, no such account, no hit,
// a failed store); a deletion refused for its password.
inline constexpr std::uint8_t ResultSuccess = 10;
inline constexpr std::uint8_t ResultFailure = 50;
inline constexpr std::uint8_t ResultWrongPassword = 20;

/// Where an answer goes: the user's number, and the request number and SNAC request id of
/// the request it answers.
struct TReplyTo {
  std::uint32_t UIN = 0;
  std::uint16_t MetaSeq = 0;
  std::uint32_t RequestId = 0;
};

/// 0x15/0x03: the reply SubType with Result and nothing after it (acknowledgements, and
/// every refusal). Seq is the connection's counter; each builder takes one number from it
/// and returns one whole frame, or the empty string (Seq unchanged) when it does not fit.
std::string BuildDirectoryResult(const TReplyTo& To, std::uint16_t SubType, std::uint8_t Result, std::uint16_t& Seq);

/// The seven parts of the full details, in the order they are sent: general (eleven texts,
/// country, time zone, authorization byte 1 when required), work, personal, about,
/// further e-mail addresses (a published byte and the address each), interests, past
/// backgrounds and affiliations.
std::vector<std::string> BuildFullDetails(const TReplyTo& To, const TUserDetails& Details, std::uint16_t& Seq);
/// 0x0104: nick, first name, last name, e-mail, then 0 when authorization is required, 1 when not.
std::string BuildShortDetails(const TReplyTo& To, const TGeneralDetails& General, std::uint16_t& Seq);
/// 0x01A4, or 0x01AE for Last: record length, number, four texts, 0 when authorization is
/// required (1 when not), Status, gender, age (LE16).
std::string BuildSearchHit(const TReplyTo& To, const TSearchHit& Hit, std::uint16_t Status, bool Last,
                           std::uint16_t& Seq);

}  // namespace icq::server
