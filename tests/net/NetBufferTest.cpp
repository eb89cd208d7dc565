// The send queue's contract: order, partial sends, the 8192-byte cut, empty appends.
#include "net/NetBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>

namespace {

using icq::TNetBuffer;

std::string PeekString(const TNetBuffer& Q) {
  char Area[icq::NetBlockSize];
  const std::uint32_t N = Q.Peek(Area);
  return std::string(Area, N);
}

// Drains Q the way the socket does, sending at most Step bytes per call.
std::string Drain(TNetBuffer& Q, std::uint16_t Step, int* Peeks = nullptr) {
  std::string Out;
  for (;;) {
    const std::string Front = PeekString(Q);
    if (Front.empty()) return Out;
    if (Peeks) ++*Peeks;
    const std::uint16_t Taken = static_cast<std::uint16_t>(std::min<std::size_t>(Step, Front.size()));
    Out += Front.substr(0, Taken);
    if (Q.Advance(Taken)) Q.RemoveFront();
  }
}

TEST(NetBuffer, EmptyQueue) {
  TNetBuffer Q;
  char Area[icq::NetBlockSize];
  EXPECT_EQ(Q.Peek(Area), 0u);
  EXPECT_TRUE(Q.Advance(5));
  Q.RemoveFront();
  Q.Clear();
  EXPECT_TRUE(Q.Empty());
}

TEST(NetBuffer, PartialSendContinuesAtTheFirstUnsentByte) {
  TNetBuffer Q;
  Q.Append("0123456789", 10);
  EXPECT_FALSE(Q.Advance(4));
  EXPECT_EQ(Q.Front()->Sent, 4);
  EXPECT_EQ(PeekString(Q), "456789");
  EXPECT_TRUE(Q.Advance(6));
  Q.RemoveFront();
  EXPECT_TRUE(Q.Empty());
}

TEST(NetBuffer, AdvanceNeverPassesTheBlockEnd) {
  TNetBuffer Q;
  Q.Append("abc", 3);
  Q.Append("def", 3);
  EXPECT_TRUE(Q.Advance(65535));
  EXPECT_EQ(Q.Front()->Sent, 3);
  EXPECT_EQ(PeekString(Q), "");
  Q.RemoveFront();
  EXPECT_EQ(PeekString(Q), "def");
}

TEST(NetBuffer, AppendKeepsAtMost8192BytesInOneBlockOfItsOwnSize) {
  TNetBuffer Q;
  std::string Big(9000, 'x');
  Big[8191] = 'L';
  Q.Append(Big.data(), static_cast<std::uint32_t>(Big.size()));
  Q.Append("tiny", 4);
  ASSERT_EQ(Q.BlockCount(), 2u);
  EXPECT_EQ(Q.Front()->Len, 8192);
  EXPECT_EQ(PeekString(Q), Big.substr(0, 8192));
  Q.RemoveFront();
  EXPECT_EQ(Q.Front()->Len, 4);
}

TEST(NetBuffer, BlocksDrainInOrderOnePerPeek) {
  for (std::uint16_t Step : {1, 3, 8192}) {
    SCOPED_TRACE(Step);
    TNetBuffer Q;
    Q.Append("first-", 6);
    Q.Append("second-", 7);
    Q.Append("third", 5);
    int Peeks = 0;
    EXPECT_EQ(Drain(Q, Step, &Peeks), "first-second-third");
    if (Step == 8192) {
      EXPECT_EQ(Peeks, 3);  // never two blocks in one Peek
    }
  }
}

TEST(NetBuffer, ZeroByteAppendHoldsNothingBack) {
  TNetBuffer Q;
  Q.Append("", 0);
  Q.Append("ab", 2);
  Q.Append(nullptr, 0);
  Q.Append("cd", 2);
  EXPECT_EQ(Q.BlockCount(), 2u);
  EXPECT_EQ(Drain(Q, 8192), "abcd");
}

// The unsent bytes as pieces for one gathering write, at most MaxPieces and MaxBytes.
std::string Gather(const TNetBuffer& Q, std::size_t MaxPieces, std::size_t MaxBytes, std::size_t* Count = nullptr) {
  icq::TNetPiece Pieces[8];
  const std::size_t N = Q.Pieces(Pieces, std::min<std::size_t>(MaxPieces, 8), MaxBytes);
  if (Count) *Count = N;
  std::string Out;
  for (std::size_t I = 0; I < N; ++I) Out.append(reinterpret_cast<const char*>(Pieces[I].Data), Pieces[I].Len);
  return Out;
}

// Gathered writes that the network takes in any amount, drained until the queue is
// empty: every cut, within a block or on a boundary, leaves a partly sent front block
// and whole blocks behind it, and the bytes come out once and in order.
TEST(NetBuffer, GatheredWritesCutAnywhereDrainInOrder) {
  for (std::size_t Taken : {1u, 2u, 5u, 6u, 7u, 13u, 100u}) {
    for (std::size_t MaxPieces : {1u, 2u, 8u}) {
      SCOPED_TRACE(testing::Message() << "taken " << Taken << ", pieces " << MaxPieces);
      TNetBuffer Q;
      Q.Append("first-", 6);
      Q.Append("second-", 7);
      Q.Append("third", 5);
      std::string Out;
      while (!Q.Empty()) {
        const std::string Batch = Gather(Q, MaxPieces, 64 * 1024);
        ASSERT_FALSE(Batch.empty());
        const std::size_t N = std::min(Taken, Batch.size());
        Out += Batch.substr(0, N);
        Q.Consume(N);
        if (!Q.Empty()) {
          EXPECT_LT(Q.Front()->Sent, Q.Front()->Len);
        }
      }
      EXPECT_EQ(Out, "first-second-third");
    }
  }
}

TEST(NetBuffer, PiecesStopAtTheirByteLimitInsideABlock) {
  TNetBuffer Q;
  Q.Append("0123456789", 10);
  Q.Append("abcdef", 6);
  Q.Append("XYZ", 3);
  Q.Consume(3);
  std::size_t Count = 0;
  EXPECT_EQ(Gather(Q, 8, 10, &Count), "3456789abc");
  EXPECT_EQ(Count, 2u);
  EXPECT_EQ(Gather(Q, 8, 64 * 1024, &Count), "3456789abcdefXYZ");
  EXPECT_EQ(Count, 3u);
  EXPECT_EQ(Gather(Q, 8, 0, &Count), "");
  EXPECT_EQ(Count, 0u);
  Q.Consume(100);  // more than is queued: everything goes
  EXPECT_TRUE(Q.Empty());
  EXPECT_EQ(Gather(Q, 8, 10, &Count), "");
}

TEST(NetBuffer, ClearDropsAHalfSentFront) {
  TNetBuffer Q;
  Q.Append("0123456789", 10);
  Q.Append("next", 4);
  Q.Advance(5);
  Q.Clear();
  EXPECT_TRUE(Q.Empty());
  EXPECT_EQ(PeekString(Q), "");
  Q.Append("again", 5);
  EXPECT_EQ(PeekString(Q), "again");
}

}  // namespace
