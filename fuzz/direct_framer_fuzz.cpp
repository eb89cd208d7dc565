// Fuzz target: the direct-connection framer fed whole and in pieces, and the frame
// readers on every frame it hands out. Input layout: one byte S choosing the size of the
// pieces (S % 64 + 1 bytes, 0 meaning one byte at a time), then the stream. Both feedings
// must hand out the same frames and end the same way.
#include "direct/DirectFramer.h"
#include "direct/DirectFrames.h"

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

std::string Run(const std::uint8_t* Stream, std::size_t Size, std::size_t Piece) {
  TDirectFramer framer;
  std::string seen;
  for (std::size_t at = 0; at < Size;) {
    const std::size_t n = std::min(Piece, Size - at);
    const std::unique_ptr<std::uint8_t[]> piece(new std::uint8_t[n]);
    std::memcpy(piece.get(), Stream + at, n);
    at += n;
    for (std::size_t off = 0; off < n;) {
      std::size_t used = 0;
      const TDirectFrameStatus status = framer.Feed(piece.get() + off, n - off, used);
      if (used > n - off) std::abort();
      off += used;
      if (status == TDirectFrameStatus::NeedMore) {
        if (off != n) std::abort();
        break;
      }
      if (status == TDirectFrameStatus::TooLong) return seen + "refused at " + std::to_string(at - n + off);
      if (framer.PayloadLength() > MaxDirectPayload) std::abort();
      seen.append(reinterpret_cast<const char*>(framer.Frame()), framer.FrameSize());
      seen += Read(framer.Payload(), framer.PayloadLength());
      seen += '|';
    }
  }
  return seen + "more " + std::to_string(framer.Buffered());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  if (Size < 1) return 0;
  const std::size_t piece = Data[0] == 0 ? 1 : Data[0] % 64 + 1;
  const std::uint8_t* stream = Data + 1;
  const std::size_t size = Size - 1;
  if (Run(stream, size, size ? size : 1) != Run(stream, size, piece)) std::abort();
  return 0;
}
