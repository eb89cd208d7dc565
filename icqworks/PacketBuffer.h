// The packet record and its byte-order writers and readers (FLAP, SNAC, TLV, strings).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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

// ---- Writers: each appends at Data[Len] and advances Len. A write that would pass the
// capacity writes nothing and sets Overflow.

/// Starts a new packet: Len 0, Overflow cleared, no received end.
void PktReset(TPacketBuffer& Buf);
void PktPutBytes(TPacketBuffer& Buf, const void* Source, std::uint32_t Count);
/// The low Size bytes of Value, most significant first.
void PktPutBE(TPacketBuffer& Buf, std::uint32_t Value, std::uint8_t Size);
/// The low Size bytes of Value, least significant first.
void PktPutLE(TPacketBuffer& Buf, std::uint32_t Value, std::uint8_t Size);
/// The bytes of S, without length or terminator.
void PktPutStr(TPacketBuffer& Buf, std::string_view S);
/// One length byte (the length modulo 256), then every byte of S.
void PktPutStr8(TPacketBuffer& Buf, std::string_view S);
/// The decimal text of UIN as a Str8.
void PktPutUin8(TPacketBuffer& Buf, std::uint32_t UIN);
/// Little-endian length counting a terminating zero, the bytes, the zero; 00 00 when empty.
void PktPutLNTS(TPacketBuffer& Buf, std::string_view S);
void PktPutTLVInt(TPacketBuffer& Buf, std::uint16_t Type, std::uint16_t Size, std::uint32_t Value);
void PktPutTLVStr(TPacketBuffer& Buf, std::uint16_t Type, std::string_view S);
void PktPutTLVBytes(TPacketBuffer& Buf, std::uint16_t Type, std::uint16_t Count, const void* Source);
/// Starts a frame: resets the buffer, writes the 6-byte FLAP header with a zero length
/// and advances Seq (65535 wraps to 0).
void PktPutFlap(TPacketBuffer& Buf, std::uint8_t Channel, std::uint16_t& Seq);
void PktPutSnac(TPacketBuffer& Buf, std::uint16_t Family, std::uint16_t SubType, std::uint16_t Flags,
                std::uint32_t ReqID);
/// Stores Len minus the FLAP header size into the frame's length field.
void PktFinishFlap(TPacketBuffer& Buf);

// ---- Received data.

/// Copies a received frame (or a frame's data) to the start of Data, sets Len to 0 and
/// marks the end of the data at Count. At most the capacity is loaded; returns false
/// when Count was larger and the data was cut.
bool PktLoad(TPacketBuffer& Buf, const void* Source, std::size_t Count);

// ---- Readers: each reads at Data[Len] and advances Len by what it consumed. Past the
// read bound or the end of the received data, integer readers return 0 without moving
// and string readers stop early; no reader ever leaves the data.

/// Big-endian value of the next Size (1 to 4) bytes.
std::uint32_t PktGetBE(TPacketBuffer& Buf, std::uint8_t Size);
/// Little-endian value of the next Size (1 to 4) bytes.
std::uint32_t PktGetLE(TPacketBuffer& Buf, std::uint8_t Size);
/// Up to Count bytes.
std::string PktGetStr(TPacketBuffer& Buf, std::uint16_t Count);
std::string PktGetStr8(TPacketBuffer& Buf);
std::string PktGetStr16(TPacketBuffer& Buf);
/// Little-endian 32-bit length (used modulo 65536), then the bytes.
std::string PktGetStr32LE(TPacketBuffer& Buf);
/// The text of an LNTS, without its terminator.
std::string PktGetLNTS(TPacketBuffer& Buf);
/// A whole TLV: Type receives its type, the result is its value.
std::string PktGetTLVStr(TPacketBuffer& Buf, std::uint16_t& Type);
/// Passes over a TLV; Type receives its type. A length that runs past the data leaves
/// the position at the end of the data.
void PktSkipTLV(TPacketBuffer& Buf, std::uint16_t& Type);
/// Fills Header from the 10 bytes at the position and moves past them. Fields that lie
/// past the end of the data read as 0.
void PktGetSnac(TPacketBuffer& Buf, TSnacHeader& Header);

/// Bytes that the readers may still take from the position (0 past the end).
std::size_t PktRemaining(const TPacketBuffer& Buf);

}  // namespace icq
