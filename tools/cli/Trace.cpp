// Hex trace of the frames, hiding the password bytes of the login and registration requests.
#include "tools/cli/Trace.h"

#include <algorithm>

namespace icq::cli {

namespace {

constexpr std::uint8_t FlapMarker = 0x2A;
constexpr std::size_t FlapHeaderSize = 6;
constexpr std::size_t SnacHeaderSize = 10;
constexpr std::size_t TlvHeaderSize = 4;

std::uint16_t Be16(const std::uint8_t* P) { return static_cast<std::uint16_t>(P[0] << 8 | P[1]); }
std::uint16_t Le16(const std::uint8_t* P) { return static_cast<std::uint16_t>(P[1] << 8 | P[0]); }

void Mark(std::vector<bool>& Secret, std::size_t From, std::size_t To) {
  for (std::size_t i = From; i < To && i < Secret.size(); ++i) Secret[i] = true;
}

// Channel 1 data: a 4-byte version, then TLVs; the value of TLV 2 is the password.
void MarkLoginPassword(const std::uint8_t* Buffer, std::size_t Data, std::size_t End, std::vector<bool>& Secret) {
  std::size_t at = Data + 4;
  while (at + TlvHeaderSize <= End) {
    const std::uint16_t type = Be16(Buffer + at);
    const std::size_t value = at + TlvHeaderSize;
    const std::size_t valueEnd = value + Be16(Buffer + at + 2);
    if (type == 0x0002) Mark(Secret, value, std::min(valueEnd, End));
    at = valueEnd;
  }
}

// Channel 2 data of SNAC 0x0017/0x0004: TLV 1 whose value holds, at offset 40, the
// password's length (little-endian) and then its bytes.
void MarkRegistrationPassword(const std::uint8_t* Buffer, std::size_t Data, std::size_t End,
                              std::vector<bool>& Secret) {
  constexpr std::size_t LengthOffset = 40;
  const std::size_t tlv = Data + SnacHeaderSize;
  const std::size_t value = tlv + TlvHeaderSize;
  bool expected = value <= End && Be16(Buffer + tlv) == 0x0001;
  if (expected) {
    const std::size_t valueEnd = std::min(End, value + Be16(Buffer + tlv + 2));
    const std::size_t text = value + LengthOffset + 2;
    expected = text <= valueEnd;
    if (expected) {
      const std::size_t textEnd = text + Le16(Buffer + value + LengthOffset);
      expected = textEnd <= valueEnd;
      if (expected) Mark(Secret, text, textEnd);
    }
  }
  // A request of another shape may still carry the password somewhere: hide it all.
  if (!expected) Mark(Secret, tlv, End);
}

}  // namespace

std::vector<bool> SecretBytes(const std::uint8_t* Buffer, std::size_t Len) {
  std::vector<bool> secret(Len, false);
  std::size_t at = 0;
  while (at + FlapHeaderSize <= Len && Buffer[at] == FlapMarker) {
    const std::uint8_t channel = Buffer[at + 1];
    const std::size_t data = at + FlapHeaderSize;
    const std::size_t declaredEnd = data + Be16(Buffer + at + 4);
    const std::size_t end = std::min(declaredEnd, Len);
    if (channel == 1) {
      MarkLoginPassword(Buffer, data, end, secret);
    } else if (channel == 2 && data + SnacHeaderSize <= end && Be16(Buffer + data) == 0x0017 &&
               Be16(Buffer + data + 2) == 0x0004) {
      MarkRegistrationPassword(Buffer, data, end, secret);
    }
    at = declaredEnd;
  }
  return secret;
}

std::string TraceHex(const std::uint8_t* Buffer, std::size_t Len) {
  static constexpr char Digits[] = "0123456789ABCDEF";
  const std::vector<bool> secret = SecretBytes(Buffer, Len);
  std::string text;
  text.reserve(Len * 3);
  for (std::size_t i = 0; i < Len; ++i) {
    if (i > 0) text += ' ';
    if (secret[i]) {
      text += "xx";
    } else {
      text += Digits[Buffer[i] >> 4];
      text += Digits[Buffer[i] & 0x0F];
    }
  }
  return text;
}

std::string TraceLine(const std::uint8_t* Buffer, std::size_t Len, bool Incoming) {
  return (Incoming ? "received " : "sent ") + TraceHex(Buffer, Len);
}

}  // namespace icq::cli
