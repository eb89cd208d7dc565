// Builders of the information-service requests about users and the own account: full and
// short details, the three searches, saving the own details, changing the password and
// deleting the account; and the subtypes of the service's answers to them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "icqworks/PacketBuffer.h"

namespace icq {

/// Request type of every request below (`BuildMetaRequest`); its data begins with one
/// of the subtypes that follow, little-endian.
inline constexpr std::uint16_t MetaDirectoryRequest = 0x07D0;

inline constexpr std::uint16_t MetaSaveGeneral = 0x03EA;
inline constexpr std::uint16_t MetaSaveAbout = 0x0406;
inline constexpr std::uint16_t MetaChangePassword = 0x042E;
inline constexpr std::uint16_t MetaFullInfo = 0x04B2;
inline constexpr std::uint16_t MetaShortInfo = 0x04BA;
inline constexpr std::uint16_t MetaDeleteAccount = 0x04C4;
inline constexpr std::uint16_t MetaSearchByName = 0x0515;
inline constexpr std::uint16_t MetaSearchByUIN = 0x0569;
inline constexpr std::uint16_t MetaSearchByEmail = 0x0573;

/// Data type of the service's answers (`MetaDirectoryReply`), and the subtypes that answer
/// the requests above: the general details saved (result 10 or a failure), the about
/// text saved, the password changed, the account deleted (10) or not (20); the seven
/// parts of the full details, in the order the service sends them; the short details;
/// a search hit, the last hit of a search (or its failure: no hit), a hit carrying the
/// account number alone.
inline constexpr std::uint16_t MetaDirectoryReply = 0x07DA;
inline constexpr std::uint16_t MetaReplyGeneralSaved = 0x0064;
inline constexpr std::uint16_t MetaReplyAboutSaved = 0x0082;
inline constexpr std::uint16_t MetaReplyPasswordSaved = 0x00AA;
inline constexpr std::uint16_t MetaReplyAccountDeleted = 0x00B4;
inline constexpr std::uint16_t MetaReplyGeneral = 0x00C8;
inline constexpr std::uint16_t MetaReplyWork = 0x00D2;
inline constexpr std::uint16_t MetaReplyPersonal = 0x00DC;
inline constexpr std::uint16_t MetaReplyAbout = 0x00E6;
inline constexpr std::uint16_t MetaReplyEmails = 0x00EB;
inline constexpr std::uint16_t MetaReplyInterests = 0x00F0;
inline constexpr std::uint16_t MetaReplyBackground = 0x00FA;
inline constexpr std::uint16_t MetaReplyShort = 0x0104;
inline constexpr std::uint16_t MetaReplySearchHit = 0x01A4;
inline constexpr std::uint16_t MetaReplySearchLast = 0x01AE;
inline constexpr std::uint16_t MetaReplySearchUIN = 0x0366;
/// The result byte of a successful answer; 20 answers a deletion with a wrong password.
inline constexpr std::uint8_t MetaResultSuccess = 10;
inline constexpr std::uint8_t MetaResultDeleteRefused = 20;

/// The own general details, as saved by `BuildSaveGeneralInfo` and reported by the
/// general-details answer. Texts are Windows-1252.
struct TGeneralInfo {
  std::string Nick;
  std::string FirstName;
  std::string LastName;
  std::string Email;
  std::string City;
  std::string State;
  std::string Phone;
  std::string Fax;
  std::string Street;
  std::string Cellular;
  std::string Zip;
  /// A country's name as `CountryName` gives it (any ASCII case), or empty for none.
  std::string Country;
  /// Passed as given (the service counts it in half hours).
  std::uint8_t TimeZone = 0;
  /// Others need the user's authorization to add them to a contact list.
  bool Auth = false;
  /// The e-mail address may be found by a search.
  bool PublishEmail = false;
};

// Each builder resets Buf and leaves one complete `BuildMetaRequest` frame from account
// OwnUIN in its first Len bytes, takes one number from Seq and one from MetaSeq (the
// request number that the answers carry back). Texts go out as LNTS: a 16-bit
// little-endian length counting a terminating zero, the bytes, the zero (00 00 for an
// empty text). The bool builders return false, with Len 0 and Seq and MetaSeq unchanged,
// when the request does not fit in one frame.

/// Data: 04B2 (LE), UIN (LE32). Answered by the seven parts of the full details.
void BuildInfoRequest(TPacketBuffer& Buf, std::uint32_t OwnUIN, std::uint32_t UIN, std::uint16_t& Seq,
                      std::uint16_t& MetaSeq);
/// Data: 04BA, UIN (LE32). Answered by the short details.
void BuildShortInfoRequest(TPacketBuffer& Buf, std::uint32_t OwnUIN, std::uint32_t UIN, std::uint16_t& Seq,
                           std::uint16_t& MetaSeq);
/// Data: 0569, UIN (LE32). Answered by search hits.
void BuildSearchByUIN(TPacketBuffer& Buf, std::uint32_t OwnUIN, std::uint32_t UIN, std::uint16_t& Seq,
                      std::uint16_t& MetaSeq);
/// Data: 0573, Email (LNTS).
bool BuildSearchByEmail(TPacketBuffer& Buf, std::uint32_t OwnUIN, std::string_view Email, std::uint16_t& Seq,
                        std::uint16_t& MetaSeq);
/// Data: 0515, Nick, FirstName, LastName (LNTS each; an empty one matches anything).
bool BuildSearchByName(TPacketBuffer& Buf, std::uint32_t OwnUIN, std::string_view Nick, std::string_view FirstName,
                       std::string_view LastName, std::uint16_t& Seq, std::uint16_t& MetaSeq);
/// Data: 03EA, then the fields in the order of the general-details answer: Nick,
/// FirstName, LastName, Email, City, State, Phone, Fax, Street, Cellular, Zip (LNTS
/// each), the country code (LE16, 0 for an empty Country), TimeZone (1 byte), Auth (1
/// byte: 1 when set, else 0), PublishEmail (1 byte: 1 when set, else 0). Answered by
/// `MetaReplyGeneralSaved`. Also false when Country is not a name of the country table.
bool BuildSaveGeneralInfo(TPacketBuffer& Buf, std::uint32_t OwnUIN, const TGeneralInfo& Info, std::uint16_t& Seq,
                          std::uint16_t& MetaSeq);
/// Data: 0406, Text (LNTS). Answered by `MetaReplyAboutSaved`.
bool BuildSaveAbout(TPacketBuffer& Buf, std::uint32_t OwnUIN, std::string_view Text, std::uint16_t& Seq,
                    std::uint16_t& MetaSeq);
/// Data: 042E, NewPassword (LNTS). Answered by `MetaReplyPasswordSaved`.
bool BuildChangePassword(TPacketBuffer& Buf, std::uint32_t OwnUIN, std::string_view NewPassword, std::uint16_t& Seq,
                         std::uint16_t& MetaSeq);
/// Data: 04C4, OwnUIN (LE32), Password (LNTS). Answered by `MetaReplyAccountDeleted`.
bool BuildDeleteAccount(TPacketBuffer& Buf, std::uint32_t OwnUIN, std::string_view Password, std::uint16_t& Seq,
                        std::uint16_t& MetaSeq);

}  // namespace icq
