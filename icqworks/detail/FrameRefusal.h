// Shared by the request builders: how a frame that cannot be built is given up.
#pragma once

#include <cstdint>

#include "icqworks/PacketBuffer.h"

namespace icq::detail {

/// Leaves nothing to send (Len 0, Overflow set) and gives back the sequence number the
/// frame had taken. Always false, for `return RefuseFrame(...)`.
inline bool RefuseFrame(TPacketBuffer& Buf, std::uint16_t& Seq, std::uint16_t SeqOnEntry) {
  Buf.Len = 0;
  Buf.Overflow = true;
  Seq = SeqOnEntry;
  return false;
}

/// Completes the frame's length, or refuses the frame when one of its writes did not fit.
inline bool FinishFrame(TPacketBuffer& Buf, std::uint16_t& Seq, std::uint16_t SeqOnEntry) {
  if (Buf.Overflow) return RefuseFrame(Buf, Seq, SeqOnEntry);
  PktFinishFlap(Buf);
  return true;
}

}  // namespace icq::detail
