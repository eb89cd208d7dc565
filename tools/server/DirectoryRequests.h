// Parsers of the information-service requests about users and the own account: details,
// searches, saving details, the password change and the account deletion.
#pragma once

#include "tools/server/Details.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace icq::server {

/// Request type of the information-service requests below (the type of the meta block).
inline constexpr std::uint16_t MetaDirectory = 0x07D0;

/// The data of an information-service request of type MetaDirectory: its subtype and what
/// follows it.
struct TDirectoryRequest {
  /// The request number, which every answer carries back.
  std::uint16_t Sequence = 0;
  std::uint16_t SubType = 0;
  std::string_view Data;
};
/// Reads the body of a 0x15/0x02 command (TLV 1 with the little-endian block) whose type is
/// MetaDirectory. Data points into Body.
bool ParseDirectoryRequest(std::string_view Body, TDirectoryRequest& Request);

// Each parser below reads the Data of one subtype; false when it is cut short, a text has
// no terminating zero or holds one inside, or a text goes past its limit (Details.h).
// Texts come as LNTS: a 16-bit little-endian length counting the terminating zero, the
// bytes, the zero; a length of 0 is an empty text too.

/// Full and short details, search by number: the account number (LE32).
bool ParseUinQuery(std::string_view Data, std::uint32_t& UIN);
/// Search by e-mail: one text.
bool ParseEmailQuery(std::string_view Data, std::string& Email);
/// Search by name: nick, first name, last name.
struct TNameQuery {
  std::string Nick, FirstName, LastName;
};
bool ParseNameQuery(std::string_view Data, TNameQuery& Query);
/// Saving the general details: eleven texts, country (LE16), time zone, authorization
/// (1 required) and published e-mail (1 published) bytes.
bool ParseGeneralDetails(std::string_view Data, TGeneralDetails& General);
/// Saving the about text.
bool ParseAboutText(std::string_view Data, std::string& About);
/// The password change: the new password, not empty.
bool ParseNewPassword(std::string_view Data, std::string& Password);
/// The account deletion: the account number (LE32) and the password (of any length).
bool ParseDeleteRequest(std::string_view Data, std::uint32_t& UIN, std::string& Password);

}  // namespace icq::server
