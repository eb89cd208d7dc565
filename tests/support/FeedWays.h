// Feeding a byte stream to a framer in pieces: whole, one byte at a time, or cut at a point,
// each piece in an allocation of its exact size so that a read past it is caught. A framer
// here is anything with Feed(const std::uint8_t*, std::size_t, std::size_t& Used) returning
// a status of which NeedMore and Frame are two values and every other is a refusal, and
// Refused().
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace icqtest {

/// Feeds Stream to Framer in pieces of the sizes Sizes gives (the last size repeated).
/// Each frame and the first refusal add the line Line(Status, Taken), Taken being the
/// stream bytes the framer took so far; Line also checks what it should of the framer's
/// state. A refusal is for good: nothing more is taken and the same answer comes again;
/// the feeding ends there.
template <typename TFramer, typename TLine>
std::vector<std::string> FeedInPieces(TFramer& Framer, const std::string& Stream, const std::vector<std::size_t>& Sizes,
                                      TLine Line) {
  using TStatus = decltype(Framer.Feed(nullptr, 0, std::declval<std::size_t&>()));
  std::vector<std::string> seen;
  std::size_t taken = 0;
  for (std::size_t i = 0, at = 0; at < Stream.size(); ++i) {
    const std::size_t n = std::min(Sizes[std::min(i, Sizes.size() - 1)], Stream.size() - at);
    const std::unique_ptr<std::uint8_t[]> piece(new std::uint8_t[n]);
    std::memcpy(piece.get(), Stream.data() + at, n);
    at += n;
    for (std::size_t off = 0;;) {
      std::size_t used = 0;
      const TStatus status = Framer.Feed(piece.get() + off, n - off, used);
      off += used;
      taken += used;
      if (status == TStatus::NeedMore) {
        EXPECT_EQ(off, n);
        break;
      }
      seen.push_back(Line(status, taken));
      if (status == TStatus::Frame) {
        if (off == n) break;
        continue;
      }
      std::size_t again = 1;
      EXPECT_EQ(Framer.Feed(piece.get(), n, again), status);
      EXPECT_EQ(again, 0u);
      EXPECT_TRUE(Framer.Refused());
      return seen;
    }
  }
  return seen;
}

/// Where a stream of Size bytes is cut to be fed in two pieces: after every byte near its
/// start and its end; inside the long data runs of the largest frames, after every 61st.
inline std::vector<std::size_t> CutPoints(std::size_t Size) {
  std::vector<std::size_t> cuts;
  for (std::size_t cut = 1; cut < Size; cut += cut < 64 || cut + 64 > Size ? 1 : 61) cuts.push_back(cut);
  return cuts;
}

}  // namespace icqtest
