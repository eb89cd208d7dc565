// The direct-connection framer: reassembly of whole frames and the length limit.
#include "direct/DirectFramer.h"

#include <algorithm>
#include <cstring>

namespace icq {

// This also discards a partly received frame.
void TDirectFramer::Reset() {
  Count = 0;
  Length = 0;
  Refusal = false;
}

TDirectFrameStatus TDirectFramer::Feed(const std::uint8_t* Bytes, std::size_t Len, std::size_t& Used) {
  Used = 0;
  if (Refusal) return TDirectFrameStatus::TooLong;
  while (Used < Len) {
    // The target is 2 while the length word is incomplete, then 2 + Length. For example, length
    // bytes 0x10 0x00 give Length 16 and a target of 18.
    const std::size_t target = Count < DirectLengthSize ? DirectLengthSize : DirectLengthSize + Length;
    const std::size_t take = std::min(target - Count, Len - Used);
    std::memcpy(Area + Count, Bytes + Used, take);
    Count += take;
    Used += take;
    if (Count < target) break;
    if (target == DirectLengthSize) {
      Length = static_cast<std::uint16_t>(Area[0] | Area[1] << 8);
      if (Length > MaxDirectPayload) {
        Refusal = true;
        return TDirectFrameStatus::TooLong;
      }
      // A zero length completes a 2-byte frame at once.
      if (Length > 0) continue;
    }
    // Count restarts, but Length and Area keep the frame for `Frame` and `FrameSize`.
    Count = 0;
    return TDirectFrameStatus::Frame;
  }
  return TDirectFrameStatus::NeedMore;
}

}  // namespace icq
