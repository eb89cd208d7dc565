// Fuzz target: the direct-connection framer fed whole and in pieces, and the frame
// readers on every frame it hands out. Input layout: one byte S choosing the size of the
// pieces (S % 64 + 1 bytes, 0 meaning one byte at a time), then the stream. Both feedings
// must hand out the same frames and end the same way.
#include "direct/DirectFramer.h"
#include "direct/DirectFrames.h"
#include "support/FeedInPieces.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

using namespace icq;

namespace {

/// Reads the frame with every reader, from an allocation of the payload's exact size.
std::string Read(const std::uint8_t* Payload, std::size_t Len) {
  const std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[Len ? Len : 1]);
  std::memcpy(copy.get(), Payload, Len);
  TDirectInitFields init;
  TFileSetupFields setup;
  TFileRequestFields request;
  std::string seen;
  seen += ReadDirectInit(copy.get(), Len, init) ? 'i' : '-';
  seen += ReadFileSetup(copy.get(), Len, setup) ? 's' : '-';
  seen += ReadFileRequest(copy.get(), Len, request) ? 'r' : '-';
  if ((Len < DirectInitMinimum) == (seen[0] == 'i')) std::abort();
  return seen + setup.Name + request.Name;
}

/// The frames (each read by every reader) and the ending, as one text.
std::string Run(const std::uint8_t* Stream, std::size_t Size, std::size_t Piece) {
  TDirectFramer framer;
  return fuzzsupport::FeedInPieces(framer, Stream, Size, Piece, [&] {
    if (framer.PayloadLength() > MaxDirectPayload) std::abort();
    return std::string(reinterpret_cast<const char*>(framer.Frame()), framer.FrameSize()) +
           Read(framer.Payload(), framer.PayloadLength());
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  if (Size < 1) return 0;
  const std::size_t piece = fuzzsupport::PieceSize(Data[0]);
  const std::uint8_t* stream = Data + 1;
  const std::size_t size = Size - 1;
  if (Run(stream, size, size ? size : 1) != Run(stream, size, piece)) std::abort();
  return 0;
}
