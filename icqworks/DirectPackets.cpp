// Packets of the direct-connection handshake and of the file set-up.
#include "icqworks/DirectPackets.h"

#include <cstring>

#include "icqworks/detail/FrameImage.h"

namespace icq {

namespace {

using detail::ByteImage;
using detail::StoreBE;
using detail::StoreLE;

constexpr std::uint8_t CommandInit = 0xFF;
constexpr std::uint8_t CommandComplete = 0x03;
constexpr std::uint8_t CommandFileSetupReply = 0x01;
constexpr std::uint16_t DirectProtocolVersion = 8;
constexpr std::uint8_t ConnectionDirect = 4;
constexpr std::uint8_t ConnectionProxied = 2;
constexpr std::uint32_t CompleteMarker = 0x00040001;

// Handshake opening, with its constant fields; the others are set at these offsets.
constexpr std::size_t InitDestUinAt = 5;
constexpr std::size_t InitPortAt = 11;
constexpr std::size_t InitSenderUinAt = 15;
constexpr std::size_t InitExternalIpAt = 19;
constexpr std::size_t InitInternalIpAt = 23;
constexpr std::size_t InitConnectionAt = 27;
constexpr std::size_t InitPortAgainAt = 28;
constexpr std::size_t InitCookieAt = 32;
constexpr auto InitTemplate = [] {
  ByteImage<48> packet{};
  packet[0] = CommandInit;
  StoreLE(&packet[1], DirectProtocolVersion, 2);
  // The length field counts the bytes after itself: 48 - 5 = 43.
  StoreLE(&packet[3], packet.size() - 5, 2);  // bytes after this field
  // Fixed fields of every opening, set once at compile time.
  StoreLE(&packet[36], 0x50, 4);
  StoreLE(&packet[40], 3, 4);
  return packet;
}();

// The acknowledgement never varies, so it is a ready image.
constexpr ByteImage<4> AckPacket = {0x01, 0x00, 0x00, 0x00};

// Handshake completion as the accepting side (true) or the opening side (false) sends it.
constexpr ByteImage<33> CompletePacket(bool Accepting) {
  // Every field not set below stays zero.
  ByteImage<33> packet{};
  packet[0] = CommandComplete;
  StoreLE(&packet[1], 10, 4);
  StoreLE(&packet[5], 1, 4);
  // The accepting side sets this to 1 and puts the marker at 21; the opening side leaves 21 zero
  // and puts the marker at 29.
  StoreLE(&packet[9], Accepting ? 1 : 0, 4);
  StoreLE(&packet[21], Accepting ? CompleteMarker : 0, 4);
  StoreLE(&packet[29], Accepting ? 0 : CompleteMarker, 4);
  return packet;
}
// Both variants are built at compile time, so BuildDirectComplete only copies one of them.
constexpr auto CompleteAccepting = CompletePacket(true);
constexpr auto CompleteOpening = CompletePacket(false);

}  // namespace

void BuildDirectInit(TPacketBuffer& Buf, std::uint32_t Cookie, std::uint32_t DestUIN, bool ProxyFlag,
                     std::uint32_t InternalIP, std::uint32_t ExternalIP, std::uint16_t Port,
                     std::uint32_t SenderUIN) {
  // The template is copied whole; only the variable fields are then overwritten.
  std::uint8_t* packet = detail::PutPacket(Buf, InitTemplate);
  StoreLE(&packet[InitDestUinAt], DestUIN, 4);
  StoreLE(&packet[InitPortAt], Port, 4);
  StoreLE(&packet[InitSenderUinAt], SenderUIN, 4);
  // memcpy keeps the address bytes in their memory order (first octet first) instead of reordering
  // them as StoreLE would.
  std::memcpy(&packet[InitExternalIpAt], &ExternalIP, 4);  // network byte order as held in memory
  std::memcpy(&packet[InitInternalIpAt], &InternalIP, 4);
  packet[InitConnectionAt] = ProxyFlag ? ConnectionProxied : ConnectionDirect;
  // The port appears twice, each time as a 4-byte little-endian value.
  StoreLE(&packet[InitPortAgainAt], Port, 4);
  // Unlike the other numbers, the cookie is big-endian.
  StoreBE(&packet[InitCookieAt], Cookie, 4);
}

void BuildDirectAck(TPacketBuffer& Buf) { detail::PutPacket(Buf, AckPacket); }

void BuildDirectComplete(TPacketBuffer& Buf, bool Flag) {
  detail::PutPacket(Buf, Flag ? CompleteAccepting : CompleteOpening);
}

bool BuildFileSetupReply(TPacketBuffer& Buf, std::uint32_t Value, std::string_view Text) {
  PktReset(Buf);
  PktPutBE(Buf, CommandFileSetupReply, 1);
  PktPutLE(Buf, Value, 4);
  PktPutLNTS(Buf, Text);
  // On overflow, Len is cleared so that no partial packet is sent.
  if (!Buf.Overflow) return true;
  Buf.Len = 0;
  return false;
}

}  // namespace icq
