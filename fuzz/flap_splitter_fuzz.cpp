// Fuzz target: the FLAP frame splitter under any rules, fed whole and in pieces.
// Input layout: one byte S choosing the size of the pieces (S % 64 + 1 bytes, 0 meaning
// one byte at a time), five bytes of rules (largest data length, big-endian; 1 to judge
// the marker in the header; lowest and highest channel), then the stream. Both feedings
// must hand out the same frames and end the same way.
#include "icqworks/FlapSplitter.h"
#include "support/FeedInPieces.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace icq;

namespace {

/// The frames (header fields and whole frame) and the ending, as one text.
std::string Run(const TFlapRules& Rules, const std::uint8_t* Stream, std::size_t Size, std::size_t Piece) {
  TFlapSplitter splitter(Rules);
  return fuzzsupport::FeedInPieces(splitter, Stream, Size, Piece, [&] {
    const TFlapHeader& h = splitter.Header();
    const std::size_t size = splitter.FrameSize();
    if (size != FlapHeaderSize + std::size_t{h.Length} || h.Length > Rules.MaxDataLength ||
        h.Length > MaxFlapDataLength || h.Marker != FlapMarker || splitter.Frame()[0] != FlapMarker ||
        h.Channel < Rules.MinChannel || h.Channel > Rules.MaxChannel) {
      std::abort();
    }
    return std::string(reinterpret_cast<const char*>(splitter.Frame()), size);
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  if (Size < 6) return 0;
  const std::size_t piece = fuzzsupport::PieceSize(Data[0]);
  TFlapRules rules;
  rules.MaxDataLength = static_cast<std::uint16_t>(Data[1] << 8 | Data[2]);
  rules.MarkerInHeader = (Data[3] & 1) != 0;
  rules.MinChannel = Data[4];
  rules.MaxChannel = Data[5];
  TFlapRules clamped = rules;
  clamped.MaxDataLength = std::min(rules.MaxDataLength, MaxFlapDataLength);
  const std::uint8_t* stream = Data + 6;
  const std::size_t size = Size - 6;
  const std::string whole = Run(clamped, stream, size, size ? size : 1);
  if (Run(clamped, stream, size, piece) != whole) std::abort();
  // The same rules given unclamped behave as clamped.
  if (Run(rules, stream, size, piece) != whole) std::abort();
  return 0;
}
