// The packet record's writers and readers.
#include "icqworks/PacketBuffer.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace icq {

namespace {

// Reserves Count bytes at the write position; null (and Overflow set) when they do not fit.
std::uint8_t* Reserve(TPacketBuffer& Buf, std::size_t Count) {
  if (Buf.Len > PacketCapacity || Count > static_cast<std::size_t>(PacketCapacity - Buf.Len)) {
    Buf.Overflow = true;
    return nullptr;
  }
  std::uint8_t* at = Buf.Data + Buf.Len;
  Buf.Len = static_cast<std::uint16_t>(Buf.Len + Count);
  return at;
}

std::uint8_t ByteOf(std::uint32_t Value, unsigned Index) {
  return Index < 4 ? static_cast<std::uint8_t>(Value >> (8 * Index)) : 0;
}

void StoreBE(std::uint8_t* At, std::uint32_t Value, unsigned Size) {
  for (unsigned i = 0; i < Size; ++i) At[i] = ByteOf(Value, Size - 1 - i);
}

void StoreLE(std::uint8_t* At, std::uint32_t Value, unsigned Size) {
  for (unsigned i = 0; i < Size; ++i) At[i] = ByteOf(Value, i);
}

// The received end never lies past the record.
std::size_t EndOf(const TPacketBuffer& Buf) { return std::min<std::size_t>(Buf.End, PacketCapacity); }

// Where an integer read of Size bytes may start, or null when it must return 0.
const std::uint8_t* IntegerAt(const TPacketBuffer& Buf, std::uint8_t Size) {
  if (Size == 0 || Size > 4 || Buf.Len > PacketReadBound) return nullptr;
  if (static_cast<std::size_t>(Buf.Len) + Size > EndOf(Buf)) return nullptr;
  return Buf.Data + Buf.Len;
}

}  // namespace

std::uint16_t Swap16(std::uint16_t Value) {
  return static_cast<std::uint16_t>((Value >> 8) | (Value << 8));
}

std::uint32_t Swap32(std::uint32_t Value) {
  return (Value >> 24) | ((Value >> 8) & 0xFF00u) | ((Value << 8) & 0xFF0000u) | (Value << 24);
}

void PktReset(TPacketBuffer& Buf) {
  Buf.Len = 0;
  Buf.End = PacketCapacity;
  Buf.Overflow = false;
}

void PktPutBytes(TPacketBuffer& Buf, const void* Source, std::uint32_t Count) {
  if (Count == 0) return;
  if (std::uint8_t* at = Reserve(Buf, Count)) std::memcpy(at, Source, Count);
}

void PktPutBE(TPacketBuffer& Buf, std::uint32_t Value, std::uint8_t Size) {
  if (std::uint8_t* at = Reserve(Buf, Size)) StoreBE(at, Value, Size);
}

void PktPutLE(TPacketBuffer& Buf, std::uint32_t Value, std::uint8_t Size) {
  if (std::uint8_t* at = Reserve(Buf, Size)) StoreLE(at, Value, Size);
}

void PktPutStr(TPacketBuffer& Buf, std::string_view S) {
  if (S.empty()) return;
  if (std::uint8_t* at = Reserve(Buf, S.size())) std::memcpy(at, S.data(), S.size());
}

void PktPutStr8(TPacketBuffer& Buf, std::string_view S) {
  if (std::uint8_t* at = Reserve(Buf, 1 + S.size())) {
    at[0] = static_cast<std::uint8_t>(S.size());
    if (!S.empty()) std::memcpy(at + 1, S.data(), S.size());
  }
}

void PktPutUin8(TPacketBuffer& Buf, std::uint32_t UIN) {
  char digits[10];
  auto result = std::to_chars(digits, digits + sizeof digits, UIN);
  PktPutStr8(Buf, std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)));
}

void PktPutLNTS(TPacketBuffer& Buf, std::string_view S) {
  if (S.empty()) {
    PktPutLE(Buf, 0, 2);
    return;
  }
  if (std::uint8_t* at = Reserve(Buf, 2 + S.size() + 1)) {
    StoreLE(at, static_cast<std::uint32_t>(S.size() + 1), 2);
    std::memcpy(at + 2, S.data(), S.size());
    at[2 + S.size()] = 0;
  }
}

void PktPutTLVInt(TPacketBuffer& Buf, std::uint16_t Type, std::uint16_t Size, std::uint32_t Value) {
  if (std::uint8_t* at = Reserve(Buf, 4u + Size)) {
    StoreBE(at, Type, 2);
    StoreBE(at + 2, Size, 2);
    StoreBE(at + 4, Value, Size);
  }
}

void PktPutTLVStr(TPacketBuffer& Buf, std::uint16_t Type, std::string_view S) {
  if (S.size() > 0xFFFF) {  // a 16-bit length cannot carry it
    Buf.Overflow = true;
    return;
  }
  PktPutTLVBytes(Buf, Type, static_cast<std::uint16_t>(S.size()), S.data());
}

void PktPutTLVBytes(TPacketBuffer& Buf, std::uint16_t Type, std::uint16_t Count, const void* Source) {
  if (std::uint8_t* at = Reserve(Buf, 4u + Count)) {
    StoreBE(at, Type, 2);
    StoreBE(at + 2, Count, 2);
    if (Count != 0) std::memcpy(at + 4, Source, Count);
  }
}

void PktPutFlap(TPacketBuffer& Buf, std::uint8_t Channel, std::uint16_t& Seq) {
  PktReset(Buf);
  std::uint8_t* at = Reserve(Buf, FlapHeaderSize);
  at[0] = FlapMarker;
  at[1] = Channel;
  StoreBE(at + 2, Seq, 2);
  at[4] = 0;
  at[5] = 0;
  Seq = static_cast<std::uint16_t>(Seq + 1);
}

void PktPutSnac(TPacketBuffer& Buf, std::uint16_t Family, std::uint16_t SubType, std::uint16_t Flags,
                std::uint32_t ReqID) {
  if (std::uint8_t* at = Reserve(Buf, SnacHeaderSize)) {
    StoreBE(at, Family, 2);
    StoreBE(at + 2, SubType, 2);
    StoreBE(at + 4, Flags, 2);
    StoreBE(at + 6, ReqID, 4);
  }
}

void PktFinishFlap(TPacketBuffer& Buf) {
  StoreBE(Buf.Data + 4, static_cast<std::uint16_t>(Buf.Len - FlapHeaderSize), 2);
}

bool PktLoad(TPacketBuffer& Buf, const void* Source, std::size_t Count) {
  const std::size_t n = std::min<std::size_t>(Count, PacketCapacity);
  if (n != 0) std::memcpy(Buf.Data, Source, n);
  Buf.Len = 0;
  Buf.End = static_cast<std::uint16_t>(n);
  Buf.Overflow = false;
  return n == Count;
}

std::size_t PktRemaining(const TPacketBuffer& Buf) {
  const std::size_t end = EndOf(Buf);
  return Buf.Len < end ? end - Buf.Len : 0;
}

std::uint32_t PktGetBE(TPacketBuffer& Buf, std::uint8_t Size) {
  const std::uint8_t* at = IntegerAt(Buf, Size);
  if (!at) return 0;
  std::uint32_t value = 0;
  for (unsigned i = 0; i < Size; ++i) value = (value << 8) | at[i];
  Buf.Len = static_cast<std::uint16_t>(Buf.Len + Size);
  return value;
}

std::uint32_t PktGetLE(TPacketBuffer& Buf, std::uint8_t Size) {
  const std::uint8_t* at = IntegerAt(Buf, Size);
  if (!at) return 0;
  std::uint32_t value = 0;
  for (unsigned i = Size; i-- > 0;) value = (value << 8) | at[i];
  Buf.Len = static_cast<std::uint16_t>(Buf.Len + Size);
  return value;
}

std::string PktGetStr(TPacketBuffer& Buf, std::uint16_t Count) {
  const std::size_t end = EndOf(Buf);
  if (Count == 0 || Buf.Len >= end) return {};
  // A read that starts at or before the bound ends at the latest after the byte at the
  // bound; one that starts past it takes a single byte.
  const std::size_t byBound = Buf.Len <= PacketReadBound ? PacketReadBound + 1u - Buf.Len : 1u;
  const std::size_t n = std::min<std::size_t>({Count, byBound, end - Buf.Len});
  std::string result(reinterpret_cast<const char*>(Buf.Data + Buf.Len), n);
  Buf.Len = static_cast<std::uint16_t>(Buf.Len + n);
  return result;
}

std::string PktGetStr8(TPacketBuffer& Buf) {
  return PktGetStr(Buf, static_cast<std::uint16_t>(PktGetBE(Buf, 1)));
}

std::string PktGetStr16(TPacketBuffer& Buf) {
  return PktGetStr(Buf, static_cast<std::uint16_t>(PktGetBE(Buf, 2)));
}

std::string PktGetStr32LE(TPacketBuffer& Buf) {
  return PktGetStr(Buf, static_cast<std::uint16_t>(PktGetLE(Buf, 4)));
}

std::string PktGetLNTS(TPacketBuffer& Buf) {
  const auto n = static_cast<std::uint16_t>(PktGetLE(Buf, 2));
  if (n == 0) return {};
  std::string text = PktGetStr(Buf, static_cast<std::uint16_t>(n - 1));
  if (Buf.Len < EndOf(Buf)) ++Buf.Len;  // the terminator, whatever its value
  return text;
}

std::string PktGetTLVStr(TPacketBuffer& Buf, std::uint16_t& Type) {
  Type = static_cast<std::uint16_t>(PktGetBE(Buf, 2));
  const auto length = static_cast<std::uint16_t>(PktGetBE(Buf, 2));
  return PktGetStr(Buf, length);
}

void PktSkipTLV(TPacketBuffer& Buf, std::uint16_t& Type) {
  Type = static_cast<std::uint16_t>(PktGetBE(Buf, 2));
  const auto length = static_cast<std::uint16_t>(PktGetBE(Buf, 2));
  const std::size_t end = EndOf(Buf);
  if (length != 0 && Buf.Len <= PacketReadBound && Buf.Len < end) {
    Buf.Len = static_cast<std::uint16_t>(std::min<std::size_t>(Buf.Len + std::size_t{length}, end));
  }
}

void PktGetSnac(TPacketBuffer& Buf, TSnacHeader& Header) {
  const std::uint16_t start = Buf.Len;
  auto field = [&](unsigned Offset, std::uint8_t Size) -> std::uint32_t {
    Buf.Len = static_cast<std::uint16_t>(start + Offset);
    return PktGetBE(Buf, Size);
  };
  Header.Family = static_cast<std::uint16_t>(field(0, 2));
  Header.SubType = static_cast<std::uint16_t>(field(2, 2));
  Header.Flags = static_cast<std::uint16_t>(field(4, 2));
  Header.ReqID = field(6, 4);
  const std::size_t end = EndOf(Buf);
  Buf.Len = start >= end ? start
                         : static_cast<std::uint16_t>(std::min<std::size_t>(std::size_t{start} + SnacHeaderSize, end));
}

}  // namespace icq
