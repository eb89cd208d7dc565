// The MD5 login of family 0x17: its requests' parsers and its answers' builders.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace icq::server {

/// 0x17/0x06, the key request: TLV 1, the account number as text. False when TLV 1 is
/// missing, cut short or not a number from 1 to 4294967295.
bool ParseKeyRequest(std::string_view Body, std::uint32_t& UIN);

/// 0x17/0x02, the login: TLV 1 (the account number), TLV 0x25 (the 16-byte hash) and,
/// when the hash was made over the MD5 of the password rather than the password,
/// TLV 0x4C (empty).
struct TMd5LoginRequest {
  std::uint32_t UIN = 0;
  std::string Hash;
  bool OverPasswordMd5 = false;
};
bool ParseMd5LoginRequest(std::string_view Body, TMd5LoginRequest& Request);

/// 0x17/0x07: the key, after its BE16 length.
std::string BuildMd5Key(std::string_view Key, std::uint16_t& Seq);
/// 0x17/0x03 granted: TLV 1 (the number), TLV 5 (Address, "host:port"), TLV 6 (Cookie).
std::string BuildMd5LoginGranted(std::uint32_t UIN, std::string_view Address, std::string_view Cookie,
                                 std::uint16_t& Seq);
/// 0x17/0x03 refused: TLV 1, TLV 4 (a help address), TLV 8 (Code, as for the roasted login).
std::string BuildMd5LoginRefused(std::uint32_t UIN, std::uint16_t Code, std::uint16_t& Seq);

}  // namespace icq::server
