// The send queue's contract: order, partial sends, the 8192-byte cut, empty appends.
#include "net/NetBuffer.h"

#include <gtest/gtest.h>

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
