// Parsers of what clients send the server: hello, new-account, login and cookie requests,
// SNAC headers and the bodies of the logged-in commands the server acts on.
#pragma once

#include "icqworks/PacketBuffer.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace icq::server {

// Every parser takes the data of one frame (or of a command after its SNAC header) and
// reads nothing outside it. A false result means the input cannot be parsed; the caller
// gives the connection up.

/// Channel-1 data of exactly 00 00 00 01: the hello (on the login port, the start of a
/// registration).
bool IsHello(std::string_view Data);

/// The first 10 bytes of channel-2 data; Body receives what follows them.
bool ParseSnac(std::string_view Data, TSnacHeader& Header, std::string_view& Body);

/// The new-account request's body (after the SNAC header).
struct TRegistrationRequest {
  std::string Password;
  /// The first 40 bytes of the registration block, echoed in the answer.
  std::string BlockHead;
};
bool ParseRegistrationRequest(std::string_view Body, TRegistrationRequest& Request);

/// The login request (channel-1 data): account number and unmasked password. Fails when
/// the version word, TLV 1 (a decimal number from 1 to 4294967295) or TLV 2 is missing.
struct TLoginRequest {
  std::uint32_t UIN = 0;
  std::string Password;
};
bool ParseLoginRequest(std::string_view Data, TLoginRequest& Request);

/// The cookie request (channel-1 data): the value of TLV 6.
bool ParseCookieRequest(std::string_view Data, std::string& Cookie);

/// Account numbers as Str8 entries, one after another (contact and privacy lists). An
/// entry that is not a number is skipped; an entry cut short fails.
bool ParseUinList(std::string_view Body, std::vector<std::uint32_t>& UINs);

/// The status announcement's body: the status (TLV 6, four bytes) and, when present, the
/// direct-connection information (TLV 0x0C, kept as sent).
struct TStatusRequest {
  bool HasStatus = false;
  std::uint32_t Status = 0;
  std::string DirectInfo;
};
bool ParseStatusRequest(std::string_view Body, TStatusRequest& Request);

/// An information-service request's body: TLV 1 with the little-endian block.
struct TMetaRequest {
  std::uint32_t UIN = 0;
  std::uint16_t Type = 0;
  std::uint16_t Sequence = 0;
};
bool ParseMetaRequest(std::string_view Body, TMetaRequest& Request);

}  // namespace icq::server
