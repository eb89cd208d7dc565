// The packet record's writers and readers that are not inline: numbers as text, loading
// a received frame, skipping a TLV, the SNAC header.
#include "icqworks/PacketBuffer.h"

#include <algorithm>
#include <cstring>

namespace icq {

// Reverses the two bytes, so 0x1234 becomes 0x3412.
std::uint16_t Swap16(std::uint16_t Value) {
  return static_cast<std::uint16_t>((Value >> 8) | (Value << 8));
}

std::uint32_t Swap32(std::uint32_t Value) {
  return (Value >> 24) | ((Value >> 8) & 0xFF00u) | ((Value << 8) & 0xFF0000u) | (Value << 24);
}

// Reserves the length byte and every digit in one step, so a UIN that does not fit writes nothing;
// 12345 gives 05 then "12345".
void PktPutUin8(TPacketBuffer& Buf, std::uint32_t UIN) {
  const std::size_t count = detail::DecimalWidth(UIN);
  if (std::uint8_t* at = PktReserve(Buf, 1 + count)) {
    at[0] = static_cast<std::uint8_t>(count);
    detail::DecimalDigits(reinterpret_cast<char*>(at + 1), UIN);
  }
}

// The copy is skipped when nothing is loaded, so memcpy never gets a zero count.
bool PktLoad(TPacketBuffer& Buf, const void* Source, std::size_t Count) {
  const std::size_t n = std::min<std::size_t>(Count, PacketCapacity);
  if (n != 0) std::memcpy(Buf.Data, Source, n);
  Buf.Len = 0;
  Buf.End = static_cast<std::uint16_t>(n);
  Buf.Overflow = false;
  return n == Count;
}

// The header goes through the checked reader, so a header cut by the end reads as type 0 and
// length 0.
std::string_view detail::ViewCutTLV(TPacketBuffer& Buf, std::uint16_t& Type) {
  Type = static_cast<std::uint16_t>(PktGetBE(Buf, 2));
  const auto length = static_cast<std::uint16_t>(PktGetBE(Buf, 2));
  return PktViewStr(Buf, length);
}

void PktSkipTLV(TPacketBuffer& Buf, std::uint16_t& Type) {
  Type = static_cast<std::uint16_t>(PktGetBE(Buf, 2));
  const auto length = static_cast<std::uint16_t>(PktGetBE(Buf, 2));
  const std::size_t end = detail::ReadEnd(Buf);
  // A length past the data clamps the position to the end: Len 100, length 50 and end 120 give
  // 120.
  if (length != 0 && Buf.Len <= PacketReadBound && Buf.Len < end) {
    Buf.Len = static_cast<std::uint16_t>(std::min<std::size_t>(Buf.Len + std::size_t{length}, end));
  }
}

void PktGetSnac(TPacketBuffer& Buf, TSnacHeader& Header) {
  const std::uint16_t start = Buf.Len;
  // Each field is read at its fixed offset from start, so a failed read, which returns 0 without
  // moving, cannot shift the fields after it.
  auto field = [&](unsigned Offset, std::uint8_t Size) -> std::uint32_t {
    Buf.Len = static_cast<std::uint16_t>(start + Offset);
    return PktGetBE(Buf, Size);
  };
  Header.Family = static_cast<std::uint16_t>(field(0, 2));
  Header.SubType = static_cast<std::uint16_t>(field(2, 2));
  Header.Flags = static_cast<std::uint16_t>(field(4, 2));
  Header.ReqID = field(6, 4);
  // Moves past the header, but never past the end.
  const std::size_t end = detail::ReadEnd(Buf);
  Buf.Len = start >= end ? start
                         : static_cast<std::uint16_t>(std::min<std::size_t>(std::size_t{start} + SnacHeaderSize, end));
}

}  // namespace icq
