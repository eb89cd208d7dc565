// The server's frame splitter: header checks and reassembly of whole frames.
#include "tools/server/Frames.h"

namespace icq::server {

void TFrameSplitter::Append(std::string_view Bytes) {
  if (Broken) return;
  // Drop what was handed out before growing, so the buffer holds at most one frame plus
  // the latest read.
  if (Consumed > 0) {
    Buffer.erase(0, Consumed);
    Consumed = 0;
  }
  Buffer.append(Bytes);
}

TFrameStatus TFrameSplitter::Next(TFrame& Frame) {
  if (Broken) return TFrameStatus::Malformed;
  const std::size_t available = Buffer.size() - Consumed;
  if (available < FlapHeaderSize) return TFrameStatus::NeedMore;
  const auto* head = reinterpret_cast<const std::uint8_t*>(Buffer.data() + Consumed);
  if (head[0] != FlapMarker) {
    Broken = true;
    Why = "wrong marker";
    return TFrameStatus::Malformed;
  }
  if (head[1] == 0 || head[1] > MaxChannel) {
    Broken = true;
    Why = "unknown channel " + std::to_string(head[1]);
    return TFrameStatus::Malformed;
  }
  const std::uint16_t length = static_cast<std::uint16_t>(head[4] << 8 | head[5]);
  if (length > MaxFrameData) {
    Broken = true;
    Why = "length " + std::to_string(length) + " too large";
    return TFrameStatus::Malformed;
  }
  if (available < FlapHeaderSize + std::size_t{length}) return TFrameStatus::NeedMore;
  Frame.Channel = head[1];
  Frame.Sequence = static_cast<std::uint16_t>(head[2] << 8 | head[3]);
  Frame.Data = std::string_view(Buffer).substr(Consumed + FlapHeaderSize, length);
  Consumed += FlapHeaderSize + std::size_t{length};
  return TFrameStatus::Frame;
}

}  // namespace icq::server
