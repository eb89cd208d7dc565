// The server's frame splitter: the shared splitter fed from the bytes a connection read.
#include "tools/server/Frames.h"

namespace icq::server {

void TFrameSplitter::Append(std::string_view Bytes) {
  if (Frames.Refused()) return;
  // Drop what was fed before growing, so the input holds at most the latest read.
  if (Consumed > 0) {
    Input.erase(0, Consumed);
    Consumed = 0;
  }
  Input.append(Bytes);
}

TFrameStatus TFrameSplitter::Next(TFrame& Frame) {
  std::size_t used = 0;
  const TFlapStatus status = Frames.Feed(reinterpret_cast<const std::uint8_t*>(Input.data()) + Consumed,
                                         Input.size() - Consumed, used);
  Consumed += used;
  const TFlapHeader& header = Frames.Header();
  switch (status) {
    case TFlapStatus::NeedMore:
      return TFrameStatus::NeedMore;
    case TFlapStatus::Frame:
      Frame.Channel = header.Channel;
      Frame.Sequence = header.Sequence;
      Frame.Data = std::string_view(reinterpret_cast<const char*>(Frames.Data()), header.Length);
      return TFrameStatus::Frame;
    case TFlapStatus::WrongMarker:
      Why = "wrong marker";
      break;
    case TFlapStatus::BadChannel:
      Why = "unknown channel " + std::to_string(header.Channel);
      break;
    case TFlapStatus::TooLong:
      Why = "length " + std::to_string(header.Length) + " too large";
      break;
  }
  return TFrameStatus::Malformed;
}

}  // namespace icq::server
