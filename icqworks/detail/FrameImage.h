// Shared by the request builders: frames and packets whose layout is fixed, assembled as
// byte arrays (at compile time where their content is constant) and copied into the
// packet record in one write.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "icqworks/PacketBuffer.h"

namespace icq::detail {

template <std::size_t N>
using ByteImage = std::array<std::uint8_t, N>;

// StoreBE and StoreLE come with PacketBuffer.h.

/// The parts one after the other.
template <std::size_t... N>
constexpr ByteImage<(N + ... + 0)> Join(const ByteImage<N>&... Parts) {
  ByteImage<(N + ... + 0)> joined{};
  std::size_t at = 0;
  auto append = [&](const auto& Part) {
    for (std::uint8_t b : Part) joined[at++] = b;
  };
  (append(Parts), ...);
  return joined;
}

/// Array bytes as an image.
template <std::size_t N>
constexpr ByteImage<N> ImageOf(const std::uint8_t (&Bytes)[N]) {
  ByteImage<N> image{};
  for (std::size_t i = 0; i < N; ++i) image[i] = Bytes[i];
  return image;
}

/// The N bytes of Text (N its length), without terminator.
template <std::size_t N>
constexpr ByteImage<N> TextImage(std::string_view Text) {
  ByteImage<N> image{};
  for (std::size_t i = 0; i < N; ++i) image[i] = static_cast<std::uint8_t>(Text[i]);
  return image;
}

/// Value as a big-endian number of Size bytes.
template <unsigned Size>
constexpr ByteImage<Size> BigEndian(std::uint32_t Value) {
  ByteImage<Size> image{};
  StoreBE(image.data(), Value, Size);
  return image;
}

/// A TLV: Type, the length of Value, then Value.
template <std::size_t N = 0>
constexpr ByteImage<4 + N> TlvImage(std::uint16_t Type, const ByteImage<N>& Value = {}) {
  static_assert(N <= 0xFFFF);
  return Join(BigEndian<2>(Type), BigEndian<2>(N), Value);
}

/// A frame on Channel carrying Data. Its sequence number is set when it is put into a
/// packet (PutFrame).
template <std::size_t N = 0>
constexpr ByteImage<FlapHeaderSize + N> FlapImage(std::uint8_t Channel, const ByteImage<N>& Data = {}) {
  static_assert(FlapHeaderSize + N <= PacketCapacity);
  ByteImage<FlapHeaderSize> header{};
  header[0] = FlapMarker;
  header[1] = Channel;
  StoreBE(&header[4], N, 2);
  return Join(header, Data);
}

/// The data of a SNAC command with flags 0 and request id 0, then Body.
template <std::size_t N = 0>
constexpr ByteImage<SnacHeaderSize + N> SnacImage(std::uint16_t Family, std::uint16_t SubType,
                                                  const ByteImage<N>& Body = {}) {
  return Join(BigEndian<2>(Family), BigEndian<2>(SubType), ByteImage<6>{}, Body);
}

/// Starts Buf with Packet, as PktReset then PktPutBytes. Returns Buf.Data: the caller
/// may fill in fields within the N bytes written.
template <std::size_t N>
std::uint8_t* PutPacket(TPacketBuffer& Buf, const ByteImage<N>& Packet) {
  static_assert(N <= PacketCapacity);
  std::memcpy(Buf.Data, Packet.data(), N);  // a size the compiler knows: no call for small ones
  Buf.Len = static_cast<std::uint16_t>(N);
  Buf.End = PacketCapacity;
  Buf.Overflow = false;
  return Buf.Data;
}

/// Starts Buf with Frame as a new frame numbered Seq, and advances Seq (65535 wraps to 0)
/// as PktPutFlap does. Writes after it extend the frame; PktFinishFlap then corrects its
/// length. Returns Buf.Data: the caller may fill in fields within the N bytes written.
template <std::size_t N>
std::uint8_t* PutFrame(TPacketBuffer& Buf, const ByteImage<N>& Frame, std::uint16_t& Seq) {
  static_assert(N >= FlapHeaderSize);
  std::uint8_t* frame = PutPacket(Buf, Frame);
  StoreBE(&frame[2], Seq, 2);
  Seq = static_cast<std::uint16_t>(Seq + 1);
  return frame;
}

}  // namespace icq::detail
