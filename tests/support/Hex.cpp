// Hexadecimal text of byte strings.
#include "tests/support/Hex.h"

#include <cstring>

#include <gtest/gtest.h>

namespace icqtest {

namespace {

// Any character that is not a hex digit gives -1, which FromHex treats as a failure of the test.
int DigitValue(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

}  // namespace

std::vector<std::uint8_t> FromHex(std::string_view Text) {
  std::vector<std::uint8_t> bytes;
  // high holds the first digit of a pair, or -1 when none is waiting: for "2a", high becomes 2,
  // then 2 * 16 + 10 = 42 is pushed.
  int high = -1;
  for (char c : Text) {
    // Separators are skipped even inside a pair, so "2 a" also gives 0x2A; tabs are skipped too.
    if (c == ' ' || c == '\n' || c == '\t' || c == ':') continue;
    const int digit = DigitValue(c);
    if (digit < 0) {
      ADD_FAILURE() << "not a hex digit: '" << c << "' in \"" << Text << '"';
      // After a stray character, the bytes parsed before it are returned.
      return bytes;
    }
    if (high < 0) {
      high = digit;
    } else {
      bytes.push_back(static_cast<std::uint8_t>(high * 16 + digit));
      high = -1;
    }
  }
  // A lone trailing digit is dropped from the result.
  if (high >= 0) ADD_FAILURE() << "odd number of hex digits in \"" << Text << '"';
  return bytes;
}

std::string ToHex(const void* Data, std::size_t Count) {
  static constexpr char Digits[] = "0123456789ABCDEF";
  const auto* bytes = static_cast<const std::uint8_t*>(Data);
  std::string text;
  // Three characters per byte: two digits and one separator.
  text.reserve(Count * 3);
  for (std::size_t i = 0; i < Count; ++i) {
    if (i != 0) text += ' ';
    text += Digits[bytes[i] >> 4];
    text += Digits[bytes[i] & 0x0F];
  }
  return text;
}

std::string ToHex(const std::vector<std::uint8_t>& Bytes) { return ToHex(Bytes.data(), Bytes.size()); }

std::string ToHex(const icq::TPacketBuffer& Buf) { return ToHex(Buf.Data, Buf.Len); }

std::string Hex(std::string_view Text) { return ToHex(FromHex(Text)); }

// Nonzero position, end and overflow flag, so that a builder that fails to reset any of them shows
// it.
icq::TPacketBuffer UsedBuffer() {
  icq::TPacketBuffer buf{};
  buf.Len = 4000;
  buf.End = 12;
  buf.Overflow = true;
  return buf;
}

std::uint32_t Address(std::uint8_t A, std::uint8_t B, std::uint8_t C, std::uint8_t D) {
  const std::uint8_t octets[4] = {A, B, C, D};
  std::uint32_t value;
  // Copying the octets keeps their order in memory whatever the host byte order, so Address(127,
  // 0, 0, 1) equals htonl(INADDR_LOOPBACK).
  std::memcpy(&value, octets, 4);
  return value;
}

}  // namespace icqtest
