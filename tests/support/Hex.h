// Hexadecimal text of byte strings, for byte-exact comparisons in tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "icqworks/PacketBuffer.h"

namespace icqtest {

/// Bytes of a text of hexadecimal digit pairs; spaces, line breaks and ':' are ignored.
/// A stray character or an odd digit count fails the current test.
std::vector<std::uint8_t> FromHex(std::string_view Text);

/// Upper-case hex pairs separated by single spaces ("2A 02 00 10").
std::string ToHex(const void* Data, std::size_t Count);
std::string ToHex(const std::vector<std::uint8_t>& Bytes);
/// The first Len bytes of a built packet.
std::string ToHex(const icq::TPacketBuffer& Buf);

/// Text in the form ToHex writes, so that two spellings of the same bytes compare equal:
/// EXPECT_EQ(ToHex(Buf), Hex("2a02 0010")).
std::string Hex(std::string_view Text);

/// A buffer left as a previous use would leave it (position, received end, overflow), so
/// that a builder is seen to start its packet afresh.
icq::TPacketBuffer UsedBuffer();

/// A 32-bit address whose bytes in memory are A, B, C, D (network byte order).
std::uint32_t Address(std::uint8_t A, std::uint8_t B, std::uint8_t C, std::uint8_t D);

}  // namespace icqtest
