// The FLAP frame splitter: reassembly of whole frames and the checks of their headers.
#include "icqworks/FlapSplitter.h"

#include <algorithm>
#include <cstring>

namespace icq {

TFlapSplitter::TFlapSplitter(const TFlapRules& Rules) : Rules(Rules) {
  this->Rules.MaxDataLength = std::min(Rules.MaxDataLength, MaxFlapDataLength);
}

void TFlapSplitter::Reset() {
  Count = 0;
  HaveHeader = false;
  Head = TFlapHeader{};
  Refusal = TFlapStatus::NeedMore;
}

TFlapStatus TFlapSplitter::HeaderIn() {
  HaveHeader = true;
  Head.Marker = Area[0];
  Head.Channel = Area[1];
  Head.Sequence = static_cast<std::uint16_t>(Area[2] << 8 | Area[3]);
  Head.Length = static_cast<std::uint16_t>(Area[4] << 8 | Area[5]);
  if (Rules.MarkerInHeader && Head.Marker != FlapMarker) return TFlapStatus::WrongMarker;
  if (Head.Channel < Rules.MinChannel || Head.Channel > Rules.MaxChannel) return TFlapStatus::BadChannel;
  if (Head.Length > Rules.MaxDataLength) return TFlapStatus::TooLong;
  return TFlapStatus::NeedMore;
}

TFlapStatus TFlapSplitter::Feed(const std::uint8_t* Bytes, std::size_t Len, std::size_t& Used) {
  Used = 0;
  if (Refused()) return Refusal;
  if (!Area && Len > 0) Area.reset(new std::uint8_t[FlapHeaderSize + std::size_t{Rules.MaxDataLength}]);
  while (Used < Len) {
    // Take as many bytes as the header or the frame still needs; the outcome is the same
    // as taking them one at a time.
    const std::size_t target = HaveHeader ? FlapHeaderSize + std::size_t{Head.Length} : FlapHeaderSize;
    const std::size_t take = std::min(target - Count, Len - Used);
    std::memcpy(Area.get() + Count, Bytes + Used, take);
    Count += take;
    Used += take;
    if (Count < target) break;
    if (!HaveHeader) {
      Refusal = HeaderIn();
      if (Refused()) return Refusal;
      if (Count < FlapHeaderSize + std::size_t{Head.Length}) continue;
    }
    if (Head.Marker != FlapMarker) {
      Refusal = TFlapStatus::WrongMarker;
      return Refusal;
    }
    Count = 0;
    HaveHeader = false;
    return TFlapStatus::Frame;
  }
  return TFlapStatus::NeedMore;
}

}  // namespace icq
