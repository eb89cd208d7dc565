// Packets of the direct-connection handshake and of the file set-up.
#include "icqworks/DirectPackets.h"

namespace icq {

namespace {

constexpr std::uint8_t CommandInit = 0xFF;
constexpr std::uint8_t CommandComplete = 0x03;
constexpr std::uint8_t CommandFileSetupReply = 0x01;
constexpr std::uint16_t DirectProtocolVersion = 8;
constexpr std::uint16_t InitBodySize = 43;  // bytes after the size field
constexpr std::uint8_t ConnectionDirect = 4;
constexpr std::uint8_t ConnectionProxied = 2;
constexpr std::uint32_t CompleteMarker = 0x00040001;

}  // namespace

void BuildDirectInit(TPacketBuffer& Buf, std::uint32_t Cookie, std::uint32_t DestUIN, bool ProxyFlag,
                     std::uint32_t InternalIP, std::uint32_t ExternalIP, std::uint16_t Port,
                     std::uint32_t SenderUIN) {
  PktReset(Buf);
  PktPutBE(Buf, CommandInit, 1);
  PktPutLE(Buf, DirectProtocolVersion, 2);
  PktPutLE(Buf, InitBodySize, 2);
  PktPutLE(Buf, DestUIN, 4);
  PktPutLE(Buf, 0, 2);
  PktPutLE(Buf, Port, 4);
  PktPutLE(Buf, SenderUIN, 4);
  PktPutBytes(Buf, &ExternalIP, 4);  // network byte order as held in memory
  PktPutBytes(Buf, &InternalIP, 4);
  PktPutBE(Buf, ProxyFlag ? ConnectionProxied : ConnectionDirect, 1);
  PktPutLE(Buf, Port, 4);
  PktPutBE(Buf, Cookie, 4);
  PktPutLE(Buf, 0x50, 4);
  PktPutLE(Buf, 3, 4);
  PktPutLE(Buf, 0, 4);
}

void BuildDirectAck(TPacketBuffer& Buf) {
  PktReset(Buf);
  PktPutLE(Buf, 1, 4);
}

void BuildDirectComplete(TPacketBuffer& Buf, bool Flag) {
  PktReset(Buf);
  PktPutBE(Buf, CommandComplete, 1);
  PktPutLE(Buf, 10, 4);
  PktPutLE(Buf, 1, 4);
  PktPutLE(Buf, Flag ? 1 : 0, 4);
  PktPutLE(Buf, 0, 4);
  PktPutLE(Buf, 0, 4);
  PktPutLE(Buf, Flag ? CompleteMarker : 0, 4);
  PktPutLE(Buf, 0, 4);
  PktPutLE(Buf, Flag ? 0 : CompleteMarker, 4);
}

bool BuildFileSetupReply(TPacketBuffer& Buf, std::uint32_t Value, std::string_view Text) {
  PktReset(Buf);
  PktPutBE(Buf, CommandFileSetupReply, 1);
  PktPutLE(Buf, Value, 4);
  PktPutLNTS(Buf, Text);
  if (!Buf.Overflow) return true;
  Buf.Len = 0;
  return false;
}

}  // namespace icq
