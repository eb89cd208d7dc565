// The packet record and its byte-order writers and readers (FLAP, SNAC, TLV, strings).
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

namespace icq {

/// Size of the packet record, the largest frame the client builds or accepts.
inline constexpr std::uint16_t PacketCapacity = 8192;
/// Integer readers refuse to start past this position; string readers stop after it.
inline constexpr std::uint16_t PacketReadBound = 8100;
inline constexpr std::uint16_t FlapHeaderSize = 6;
inline constexpr std::uint16_t SnacHeaderSize = 10;
inline constexpr std::uint8_t FlapMarker = 0x2A;

/// One packet, built or parsed in place. A plain value: declare it where it is used.
///
/// `Len` is the number of bytes written while building and the read position while
/// parsing. `End` is where received data stops: `PktLoad` sets it, and no reader takes
/// a byte at or past it. A buffer that was never loaded has `End` at the capacity and
/// reads up to the end of the record. `Overflow` is set by a writer that refused a
/// write because it would not fit; the frame is then incomplete and must not be sent.
///
/// `Data` is left uninitialised by `TPacketBuffer Buf;` (a builder writes every byte it
/// sends); write `TPacketBuffer Buf{};` to start from zeros.
struct TPacketBuffer {
  std::uint8_t Data[PacketCapacity];
  std::uint16_t Len = 0;
  std::uint16_t End = PacketCapacity;
  bool Overflow = false;
};

/// The SNAC header of a received command, in host order.
struct TSnacHeader {
  std::uint16_t Family = 0;
  std::uint16_t SubType = 0;
  std::uint16_t Flags = 0;
  std::uint32_t ReqID = 0;
};

std::uint16_t Swap16(std::uint16_t Value);
std::uint32_t Swap32(std::uint32_t Value);

namespace detail {

/// Stores the low Size bytes of Value at At, most significant first; a Size above 4
/// puts zeros before the four bytes of Value.
constexpr void StoreBE(std::uint8_t* At, std::uint32_t Value, unsigned Size) {
  if constexpr (std::endian::native == std::endian::little) {
    // Whole words with one store each; byte by byte, the compiler may merge the bytes
    // into one store through a long chain of shifts.
    if (!std::is_constant_evaluated() && (Size == 2 || Size == 4)) {
      if (Size == 2) {
        const auto word = __builtin_bswap16(static_cast<std::uint16_t>(Value));
        std::memcpy(At, &word, 2);
      } else {
        const auto word = __builtin_bswap32(Value);
        std::memcpy(At, &word, 4);
      }
      return;
    }
  }
  switch (Size) {
    case 0:
      return;
    case 1:
      At[0] = static_cast<std::uint8_t>(Value);
      return;
    case 2:
      At[0] = static_cast<std::uint8_t>(Value >> 8);
      At[1] = static_cast<std::uint8_t>(Value);
      return;
    case 3:
      At[0] = static_cast<std::uint8_t>(Value >> 16);
      At[1] = static_cast<std::uint8_t>(Value >> 8);
      At[2] = static_cast<std::uint8_t>(Value);
      return;
    case 4:
      At[0] = static_cast<std::uint8_t>(Value >> 24);
      At[1] = static_cast<std::uint8_t>(Value >> 16);
      At[2] = static_cast<std::uint8_t>(Value >> 8);
      At[3] = static_cast<std::uint8_t>(Value);
      return;
    default:
      std::fill_n(At, Size - 4, std::uint8_t{0});
      StoreBE(At + Size - 4, Value, 4);
      return;
  }
}

/// Stores the low Size bytes of Value at At, least significant first; a Size above 4
/// puts zeros after the four bytes of Value.
constexpr void StoreLE(std::uint8_t* At, std::uint32_t Value, unsigned Size) {
  if constexpr (std::endian::native == std::endian::little) {
    if (!std::is_constant_evaluated() && (Size == 2 || Size == 4)) {
      if (Size == 2) {
        const auto word = static_cast<std::uint16_t>(Value);
        std::memcpy(At, &word, 2);
      } else {
        std::memcpy(At, &Value, 4);
      }
      return;
    }
  }
  switch (Size) {
    case 0:
      return;
    case 1:
      At[0] = static_cast<std::uint8_t>(Value);
      return;
    case 2:
      At[0] = static_cast<std::uint8_t>(Value);
      At[1] = static_cast<std::uint8_t>(Value >> 8);
      return;
    case 3:
      At[0] = static_cast<std::uint8_t>(Value);
      At[1] = static_cast<std::uint8_t>(Value >> 8);
      At[2] = static_cast<std::uint8_t>(Value >> 16);
      return;
    case 4:
      At[0] = static_cast<std::uint8_t>(Value);
      At[1] = static_cast<std::uint8_t>(Value >> 8);
      At[2] = static_cast<std::uint8_t>(Value >> 16);
      At[3] = static_cast<std::uint8_t>(Value >> 24);
      return;
    default:
      StoreLE(At, Value, 4);
      std::fill_n(At + 4, Size - 4, std::uint8_t{0});
      return;
  }
}

/// Copies Count bytes: short copies as two overlapping moves of a fixed size, so that a
/// string of a few bytes costs no call.
inline void CopyBytes(std::uint8_t* To, const void* From, std::size_t Count) {
  const auto* from = static_cast<const std::uint8_t*>(From);
  if (Count > 32) {
    std::memcpy(To, from, Count);
  } else if (Count >= 16) {
    std::memcpy(To, from, 16);
    std::memcpy(To + Count - 16, from + Count - 16, 16);
  } else if (Count >= 8) {
    std::memcpy(To, from, 8);
    std::memcpy(To + Count - 8, from + Count - 8, 8);
  } else if (Count >= 4) {
    std::memcpy(To, from, 4);
    std::memcpy(To + Count - 4, from + Count - 4, 4);
  } else if (Count != 0) {
    To[0] = from[0];
    To[Count - 1] = from[Count - 1];
    To[Count / 2] = from[Count / 2];
  }
}

/// Powers of ten, with 0 in place of 1 so that 0 has one digit. At namespace scope: a table
/// local to the function below would be built on the stack at every call.
inline constexpr std::uint32_t DecimalPowers[10] = {0u,      10u,      100u,      1000u,      10000u,
                                                    100000u, 1000000u, 10000000u, 100000000u, 1000000000u};

/// The number of characters of the decimal text of Value (1 to 10).
constexpr std::size_t DecimalWidth(std::uint32_t Value) {
  // bit_width * 1233 / 4096 is the number of digits minus one, or one more than that.
  const auto estimate = static_cast<std::size_t>(std::bit_width(Value | 1u) * 1233u >> 12);
  return estimate + 1u - (Value < DecimalPowers[estimate] ? 1u : 0u);
}

/// The eight decimal digits of Value (below 10^8, zero-padded) as eight characters in
/// memory order on a little-endian machine: the first digit in the lowest byte. Each round
/// splits every lane of the word in two with one multiply (a quotient by a fixed-point
/// reciprocal, exact over the lane's range), so all the digits come out together instead of
/// one pair at a time through a chain of divisions.
constexpr std::uint64_t EightDigits(std::uint32_t Value) {
  const std::uint32_t high = Value / 10000;
  // Two 32-bit lanes below 10000: the first four digits, then the last four.
  std::uint64_t word = high | (std::uint64_t{Value - high * 10000} << 32);
  // Each lane / 100 (x * 10486 >> 20 is exact below 10000), remainder beside it: four
  // 16-bit lanes below 100.
  std::uint64_t quotient = (word * 10486 >> 20) & 0x0000007F0000007Full;
  word = quotient | ((word - quotient * 100) << 16);
  // Each lane / 10 (x * 103 >> 10 is exact below 100), remainder beside it: eight bytes.
  quotient = (word * 103 >> 10) & 0x000F000F000F000Full;
  word = quotient | ((word - quotient * 10) << 8);
  return word | 0x3030303030303030ull;
}

/// The decimal text of Value written at To (room for 10 characters; nothing is written past
/// the text); returns the number of characters. Written straight where it goes: a copy of it
/// read back at once would wait for the stores to land.
inline std::size_t DecimalDigits(char* To, std::uint32_t Value) {
  const std::size_t count = DecimalWidth(Value);
  if constexpr (std::endian::native != std::endian::little) {
    for (char* at = To + count; at != To; Value /= 10) *--at = static_cast<char>('0' + Value % 10);
    return count;
  }
  if (count > 8) {
    const std::uint32_t top = Value / 100000000u;  // 1 to 42
    const std::uint64_t low = EightDigits(Value - top * 100000000u);
    if (count == 10) {
      To[0] = static_cast<char>('0' + top / 10);
      To[1] = static_cast<char>('0' + top % 10);
    } else {
      To[0] = static_cast<char>('0' + top);
    }
    std::memcpy(To + count - 8, &low, 8);
    return count;
  }
  // The leading zeros of the block drop off its low end.
  const std::uint64_t digits = EightDigits(Value) >> (8 * (8 - count));
  if (count >= 4) {
    const auto head = static_cast<std::uint32_t>(digits);
    const auto tail = static_cast<std::uint32_t>(digits >> (8 * (count - 4)));
    std::memcpy(To, &head, 4);
    std::memcpy(To + count - 4, &tail, 4);
  } else {
    To[0] = static_cast<char>(digits);
    To[count / 2] = static_cast<char>(digits >> (8 * (count / 2)));
    To[count - 1] = static_cast<char>(digits >> (8 * (count - 1)));
  }
  return count;
}

/// Where received data stops: never past the record.
inline std::size_t ReadEnd(const TPacketBuffer& Buf) {
  return Buf.End < PacketCapacity ? Buf.End : PacketCapacity;
}

}  // namespace detail

// ---- Writers: each appends at Data[Len] and advances Len. A write that would pass the
// capacity writes nothing and sets Overflow.

/// Starts a new packet: Len 0, Overflow cleared, no received end.
inline void PktReset(TPacketBuffer& Buf) {
  Buf.Len = 0;
  Buf.End = PacketCapacity;
  Buf.Overflow = false;
}

/// Makes room for Count bytes at the write position and returns where they go (the
/// caller fills all of them), or null with Overflow set when they do not fit.
inline std::uint8_t* PktReserve(TPacketBuffer& Buf, std::size_t Count) {
  if (Buf.Len > PacketCapacity || Count > static_cast<std::size_t>(PacketCapacity - Buf.Len)) {
    Buf.Overflow = true;
    return nullptr;
  }
  std::uint8_t* at = Buf.Data + Buf.Len;
  Buf.Len = static_cast<std::uint16_t>(Buf.Len + Count);
  return at;
}

inline void PktPutBytes(TPacketBuffer& Buf, const void* Source, std::uint32_t Count) {
  if (Count == 0) return;
  if (std::uint8_t* at = PktReserve(Buf, Count)) detail::CopyBytes(at, Source, Count);
}

/// The low Size bytes of Value, most significant first.
inline void PktPutBE(TPacketBuffer& Buf, std::uint32_t Value, std::uint8_t Size) {
  if (std::uint8_t* at = PktReserve(Buf, Size)) detail::StoreBE(at, Value, Size);
}

/// The low Size bytes of Value, least significant first.
inline void PktPutLE(TPacketBuffer& Buf, std::uint32_t Value, std::uint8_t Size) {
  if (std::uint8_t* at = PktReserve(Buf, Size)) detail::StoreLE(at, Value, Size);
}

/// The bytes of S, without length or terminator.
inline void PktPutStr(TPacketBuffer& Buf, std::string_view S) {
  if (S.empty()) return;
  if (std::uint8_t* at = PktReserve(Buf, S.size())) detail::CopyBytes(at, S.data(), S.size());
}

/// One length byte (the length modulo 256), then every byte of S.
inline void PktPutStr8(TPacketBuffer& Buf, std::string_view S) {
  if (std::uint8_t* at = PktReserve(Buf, 1 + S.size())) {
    at[0] = static_cast<std::uint8_t>(S.size());
    detail::CopyBytes(at + 1, S.data(), S.size());
  }
}

/// The decimal text of UIN as a Str8.
void PktPutUin8(TPacketBuffer& Buf, std::uint32_t UIN);

/// Little-endian length counting a terminating zero, the bytes, the zero; 00 00 when empty.
inline void PktPutLNTS(TPacketBuffer& Buf, std::string_view S) {
  if (S.empty()) {
    PktPutLE(Buf, 0, 2);
    return;
  }
  if (std::uint8_t* at = PktReserve(Buf, 2 + S.size() + 1)) {
    detail::StoreLE(at, static_cast<std::uint32_t>(S.size() + 1), 2);
    detail::CopyBytes(at + 2, S.data(), S.size());
    at[2 + S.size()] = 0;
  }
}

inline void PktPutTLVInt(TPacketBuffer& Buf, std::uint16_t Type, std::uint16_t Size, std::uint32_t Value) {
  if (std::uint8_t* at = PktReserve(Buf, 4u + Size)) {
    detail::StoreBE(at, Type, 2);
    detail::StoreBE(at + 2, Size, 2);
    detail::StoreBE(at + 4, Value, Size);
  }
}

inline void PktPutTLVBytes(TPacketBuffer& Buf, std::uint16_t Type, std::uint16_t Count, const void* Source) {
  if (std::uint8_t* at = PktReserve(Buf, 4u + Count)) {
    detail::StoreBE(at, Type, 2);
    detail::StoreBE(at + 2, Count, 2);
    detail::CopyBytes(at + 4, Source, Count);
  }
}

inline void PktPutTLVStr(TPacketBuffer& Buf, std::uint16_t Type, std::string_view S) {
  if (S.size() > 0xFFFF) {  // a 16-bit length cannot carry it
    Buf.Overflow = true;
    return;
  }
  PktPutTLVBytes(Buf, Type, static_cast<std::uint16_t>(S.size()), S.data());
}

/// Starts a frame: resets the buffer, writes the 6-byte FLAP header with a zero length
/// and advances Seq (65535 wraps to 0).
inline void PktPutFlap(TPacketBuffer& Buf, std::uint8_t Channel, std::uint16_t& Seq) {
  PktReset(Buf);
  std::uint8_t* at = Buf.Data;
  at[0] = FlapMarker;
  at[1] = Channel;
  detail::StoreBE(at + 2, Seq, 2);
  at[4] = 0;
  at[5] = 0;
  Buf.Len = FlapHeaderSize;
  Seq = static_cast<std::uint16_t>(Seq + 1);
}

inline void PktPutSnac(TPacketBuffer& Buf, std::uint16_t Family, std::uint16_t SubType, std::uint16_t Flags,
                       std::uint32_t ReqID) {
  if (std::uint8_t* at = PktReserve(Buf, SnacHeaderSize)) {
    detail::StoreBE(at, Family, 2);
    detail::StoreBE(at + 2, SubType, 2);
    detail::StoreBE(at + 4, Flags, 2);
    detail::StoreBE(at + 6, ReqID, 4);
  }
}

/// Stores Len minus the FLAP header size into the frame's length field.
inline void PktFinishFlap(TPacketBuffer& Buf) {
  detail::StoreBE(Buf.Data + 4, static_cast<std::uint16_t>(Buf.Len - FlapHeaderSize), 2);
}

// ---- Received data.

/// Copies a received frame (or a frame's data) to the start of Data, sets Len to 0 and
/// marks the end of the data at Count. At most the capacity is loaded; returns false
/// when Count was larger and the data was cut.
bool PktLoad(TPacketBuffer& Buf, const void* Source, std::size_t Count);

/// Bytes that the readers may still take from the position (0 past the end).
inline std::size_t PktRemaining(const TPacketBuffer& Buf) {
  const std::size_t end = detail::ReadEnd(Buf);
  return Buf.Len < end ? end - Buf.Len : 0;
}

// ---- Readers: each reads at Data[Len] and advances Len by what it consumed. Past the
// read bound or the end of the received data, integer readers return 0 without moving
// and string readers stop early; no reader ever leaves the data.

/// Big-endian value of the next Size (1 to 4) bytes.
inline std::uint32_t PktGetBE(TPacketBuffer& Buf, std::uint8_t Size) {
  if (Size == 0 || Size > 4 || Buf.Len > PacketReadBound) return 0;
  if (static_cast<std::size_t>(Buf.Len) + Size > detail::ReadEnd(Buf)) return 0;
  const std::uint8_t* at = Buf.Data + Buf.Len;
  std::uint32_t value;
  switch (Size) {
    case 1:
      value = at[0];
      break;
    case 2:
      value = static_cast<std::uint32_t>(at[0]) << 8 | at[1];
      break;
    case 3:
      value = static_cast<std::uint32_t>(at[0]) << 16 | static_cast<std::uint32_t>(at[1]) << 8 | at[2];
      break;
    default:
      value = static_cast<std::uint32_t>(at[0]) << 24 | static_cast<std::uint32_t>(at[1]) << 16 |
              static_cast<std::uint32_t>(at[2]) << 8 | at[3];
      break;
  }
  Buf.Len = static_cast<std::uint16_t>(Buf.Len + Size);
  return value;
}

/// Little-endian value of the next Size (1 to 4) bytes.
inline std::uint32_t PktGetLE(TPacketBuffer& Buf, std::uint8_t Size) {
  if (Size == 0 || Size > 4 || Buf.Len > PacketReadBound) return 0;
  if (static_cast<std::size_t>(Buf.Len) + Size > detail::ReadEnd(Buf)) return 0;
  const std::uint8_t* at = Buf.Data + Buf.Len;
  std::uint32_t value;
  switch (Size) {
    case 1:
      value = at[0];
      break;
    case 2:
      value = static_cast<std::uint32_t>(at[1]) << 8 | at[0];
      break;
    case 3:
      value = static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[1]) << 8 | at[0];
      break;
    default:
      value = static_cast<std::uint32_t>(at[3]) << 24 | static_cast<std::uint32_t>(at[2]) << 16 |
              static_cast<std::uint32_t>(at[1]) << 8 | at[0];
      break;
  }
  Buf.Len = static_cast<std::uint16_t>(Buf.Len + Size);
  return value;
}

// The view readers take the same bytes as the string readers below, but return them as
// a view into Data instead of a copy: no allocation. A view stays valid while Buf lives
// and its bytes are not overwritten (a later PktLoad or write replaces them); copy it
// into a std::string to keep it longer.

/// Up to Count bytes, as PktGetStr.
inline std::string_view PktViewStr(TPacketBuffer& Buf, std::uint16_t Count) {
  const std::size_t end = detail::ReadEnd(Buf);
  if (Count == 0 || Buf.Len >= end) return {};
  // A read that starts at or before the bound ends at the latest after the byte at the
  // bound; one that starts past it takes a single byte.
  const std::size_t byBound = Buf.Len <= PacketReadBound ? PacketReadBound + 1u - Buf.Len : 1u;
  std::size_t n = end - Buf.Len;
  if (byBound < n) n = byBound;
  if (Count < n) n = Count;
  const std::string_view view(reinterpret_cast<const char*>(Buf.Data + Buf.Len), n);
  Buf.Len = static_cast<std::uint16_t>(Buf.Len + n);
  return view;
}

/// A Str8, as PktGetStr8.
inline std::string_view PktViewStr8(TPacketBuffer& Buf) {
  return PktViewStr(Buf, static_cast<std::uint16_t>(PktGetBE(Buf, 1)));
}

/// A Str16, as PktGetStr16.
inline std::string_view PktViewStr16(TPacketBuffer& Buf) {
  return PktViewStr(Buf, static_cast<std::uint16_t>(PktGetBE(Buf, 2)));
}

/// A Str32LE, as PktGetStr32LE.
inline std::string_view PktViewStr32LE(TPacketBuffer& Buf) {
  return PktViewStr(Buf, static_cast<std::uint16_t>(PktGetLE(Buf, 4)));
}

/// The text of an LNTS without its terminator, as PktGetLNTS.
inline std::string_view PktViewLNTS(TPacketBuffer& Buf) {
  const auto n = static_cast<std::uint16_t>(PktGetLE(Buf, 2));
  if (n == 0) return {};
  const std::string_view text = PktViewStr(Buf, static_cast<std::uint16_t>(n - 1));
  if (Buf.Len < detail::ReadEnd(Buf)) ++Buf.Len;  // the terminator, whatever its value
  return text;
}

namespace detail {
/// PktViewTLV for a TLV that is cut by the end of the data or runs past the read bound.
std::string_view ViewCutTLV(TPacketBuffer& Buf, std::uint16_t& Type);
}  // namespace detail

/// A whole TLV, as PktGetTLVStr: Type receives its type, the result is its value.
inline std::string_view PktViewTLV(TPacketBuffer& Buf, std::uint16_t& Type) {
  // A TLV that lies whole within the data and ends at the latest after the byte at the
  // bound is taken as it stands; its header then starts within the bound as well.
  const std::size_t limit = std::min<std::size_t>(detail::ReadEnd(Buf), PacketReadBound + 1u);
  const std::size_t at = Buf.Len;
  if (at + 4u <= limit) {
    const std::uint8_t* tlv = Buf.Data + at;
    const std::size_t length = static_cast<std::size_t>(tlv[2]) << 8 | tlv[3];
    if (at + 4u + length <= limit) {
      Type = static_cast<std::uint16_t>(tlv[0] << 8 | tlv[1]);
      Buf.Len = static_cast<std::uint16_t>(at + 4u + length);
      return length == 0 ? std::string_view() : std::string_view(reinterpret_cast<const char*>(tlv + 4), length);
    }
  }
  return detail::ViewCutTLV(Buf, Type);
}

/// Up to Count bytes.
inline std::string PktGetStr(TPacketBuffer& Buf, std::uint16_t Count) { return std::string(PktViewStr(Buf, Count)); }
inline std::string PktGetStr8(TPacketBuffer& Buf) { return std::string(PktViewStr8(Buf)); }
inline std::string PktGetStr16(TPacketBuffer& Buf) { return std::string(PktViewStr16(Buf)); }
/// Little-endian 32-bit length (used modulo 65536), then the bytes.
inline std::string PktGetStr32LE(TPacketBuffer& Buf) { return std::string(PktViewStr32LE(Buf)); }
/// The text of an LNTS, without its terminator.
inline std::string PktGetLNTS(TPacketBuffer& Buf) { return std::string(PktViewLNTS(Buf)); }
/// A whole TLV: Type receives its type, the result is its value.
inline std::string PktGetTLVStr(TPacketBuffer& Buf, std::uint16_t& Type) { return std::string(PktViewTLV(Buf, Type)); }
/// Passes over a TLV; Type receives its type. A length that runs past the data leaves
/// the position at the end of the data.
void PktSkipTLV(TPacketBuffer& Buf, std::uint16_t& Type);
/// Fills Header from the 10 bytes at the position and moves past them. Fields that lie
/// past the end of the data read as 0.
void PktGetSnac(TPacketBuffer& Buf, TSnacHeader& Header);

}  // namespace icq
