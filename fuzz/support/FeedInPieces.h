// For the framer fuzz targets: the input byte choosing the size of the pieces, and a stream
// fed to a framer in pieces of that size. A framer here is anything with
// Feed(const std::uint8_t*, std::size_t, std::size_t& Used) returning a status of which
// NeedMore and Frame are two values and every other is a refusal, and Buffered().
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

namespace fuzzsupport {

/// The size of the pieces byte S chooses: S % 64 + 1 bytes, 0 meaning one byte at a time.
inline std::size_t PieceSize(std::uint8_t S) { return S == 0 ? 1 : S % 64 + 1; }

/// Feeds the Size bytes at Stream to Framer in pieces of Piece bytes, each copied into an
/// allocation of its exact size so that a read past it leaves the heap block. Returns as
/// one text each frame as OnFrame() writes it, followed by '|', then the ending: "refused S
/// at N" (status S after N stream bytes) or "more B" (B bytes still buffered). Aborts when
/// the framer takes more than it was given, or asks for more before the piece's end.
template <typename TFramer, typename TOnFrame>
std::string FeedInPieces(TFramer& Framer, const std::uint8_t* Stream, std::size_t Size, std::size_t Piece,
                         TOnFrame OnFrame) {
  using TStatus = decltype(Framer.Feed(nullptr, 0, std::declval<std::size_t&>()));
  std::string seen;
  for (std::size_t at = 0; at < Size;) {
    const std::size_t n = std::min(Piece, Size - at);
    const std::unique_ptr<std::uint8_t[]> piece(new std::uint8_t[n]);
    std::memcpy(piece.get(), Stream + at, n);
    at += n;
    for (std::size_t off = 0; off < n;) {
      std::size_t used = 0;
      const TStatus status = Framer.Feed(piece.get() + off, n - off, used);
      if (used > n - off) std::abort();
      off += used;
      if (status == TStatus::NeedMore) {
        if (off != n) std::abort();
        break;
      }
      if (status != TStatus::Frame) {
        return seen + "refused " + std::to_string(static_cast<int>(status)) + " at " + std::to_string(at - n + off);
      }
      seen += OnFrame();
      seen += '|';
    }
  }
  return seen + "more " + std::to_string(Framer.Buffered());
}

}  // namespace fuzzsupport
