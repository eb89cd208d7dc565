// The --trace output of caldrin-cli: frames as hex, with password bytes hidden.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace icq::cli {

/// Marks the bytes of Buffer that carry a password: in each FLAP frame of the buffer, the
/// value of TLV 0x0002 of a channel-1 frame (the login request), and the password string
/// of a channel-2 SNAC 0x0017/0x0004 (the registration request). When the registration
/// request does not have the expected layout, everything after its SNAC header is marked.
/// Safe for any bytes: nothing is read outside the buffer.
std::vector<bool> SecretBytes(const std::uint8_t* Buffer, std::size_t Len);

/// Upper-case hex pairs separated by spaces, with each secret byte written as "xx".
std::string TraceHex(const std::uint8_t* Buffer, std::size_t Len);

/// One trace line without its line end: "sent " or "received " followed by TraceHex.
std::string TraceLine(const std::uint8_t* Buffer, std::size_t Len, bool Incoming);

}  // namespace icq::cli
