// Builders of the packets a direct (peer-to-peer) connection sends: handshake opening,
// acknowledgement, handshake completion and file set-up reply.
#pragma once

#include <cstdint>
#include <string_view>

#include "icqworks/PacketBuffer.h"

namespace icq {

// Each builder resets Buf and leaves the packet's payload in its first Len bytes; the
// connection adds the 2-byte length when it sends it. Nothing is allocated.

/// Handshake opening (command 0xFF, protocol version 8), 48 bytes. InternalIP and
/// ExternalIP are in network byte order (as in in_addr::s_addr): their bytes go out as
/// they lie in memory, first octet first. ProxyFlag: the connection goes through a proxy
/// (connection flag 2 instead of 4).
void BuildDirectInit(TPacketBuffer& Buf, std::uint32_t Cookie, std::uint32_t DestUIN, bool ProxyFlag,
                     std::uint32_t InternalIP, std::uint32_t ExternalIP, std::uint16_t Port,
                     std::uint32_t SenderUIN);

/// Acknowledgement of a handshake opening: 01 00 00 00.
void BuildDirectAck(TPacketBuffer& Buf);

/// Handshake completion (command 0x03), 33 bytes. Flag is true on the accepting side,
/// false on the opening side.
void BuildDirectComplete(TPacketBuffer& Buf, bool Flag);

/// File set-up reply (command 0x01): Value, then Text as a zero-terminated text with a
/// 16-bit length. False when Text does not fit (over 8184 bytes); Buf then holds nothing
/// to send (Len 0, Overflow set).
bool BuildFileSetupReply(TPacketBuffer& Buf, std::uint32_t Value, std::string_view Text);

}  // namespace icq
