// The client socket over loopback: the send queue against a real network.
#include "net/ClSock.h"

#include "tests/support/EventLoop.h"
#include "tests/support/ScriptedPeer.h"
#include "tests/support/SocketEvents.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>

#include <string>
#include <vector>

namespace {

using icq::TClSock;
using icqtest::ScriptedPeer;
using icqtest::SocketEvents;
using icqtest::Open;
using icqtest::WaitUntil;
using Lines = std::vector<std::string>;


// Bytes whose value depends on their position, so that a lost, repeated or reordered
// piece shows.
std::string Pattern(std::size_t Size) {
  std::string S(Size, '\0');
  for (std::size_t I = 0; I < Size; ++I) S[I] = static_cast<char>((I * 31 + I / 8192) & 0xFF);
  return S;
}

TEST(ClSockSend, BytesSentBeforeTheConnectionGoOutInOrderAfterIt) {
  ScriptedPeer Peer;
  TClSock S;
  SocketEvents Log;
  Log.Hook(S);
  std::vector<std::string> Sent;
  S.OnSend = [&](TClSock*, const std::uint8_t* B, std::uint32_t N) {
    Sent.emplace_back(reinterpret_cast<const char*>(B), N);
  };
  S.Host = "127.0.0.1";
  S.Port = Peer.Port();
  S.Connect(true);
  S.Send("one ", 4);
  S.Send("two ", 4);
  S.Send("three", 5);
  EXPECT_EQ(S.SendQueue.BlockCount(), 3u);
  ASSERT_TRUE(Peer.WaitReceived(13));
  EXPECT_EQ(Peer.Received(), "one two three");
  EXPECT_EQ(Sent, (Lines{"one ", "two ", "three"}));
  EXPECT_TRUE(S.SendQueue.Empty());
}

TEST(ClSockSend, SendWithoutSocketQueuesUntilConnectClearsIt) {
  ScriptedPeer Peer;
  TClSock S;
  SocketEvents Log;
  S.Send("stale", 5);
  EXPECT_EQ(S.SendQueue.BlockCount(), 1u);
  Log.Hook(S);
  S.Host = "127.0.0.1";
  S.Port = Peer.Port();
  S.Connect(true);
  S.Send("fresh", 5);
  ASSERT_TRUE(Peer.WaitReceived(5));
  EXPECT_EQ(Peer.Received(), "fresh");
}

TEST(ClSockSend, OneSendQueuesAtMost8192Bytes) {
  ScriptedPeer Peer;
  TClSock S;
  SocketEvents Log;
  Open(S, Log, Peer);
  const std::string Big = Pattern(9000);
  std::uint32_t Reported = 0;
  S.OnSend = [&](TClSock*, const std::uint8_t*, std::uint32_t N) { Reported = N; };
  S.Send(Big.data(), static_cast<std::uint32_t>(Big.size()));
  EXPECT_EQ(Reported, 9000u);
  ASSERT_TRUE(Peer.WaitReceived(8192));
  S.Send("end", 3);
  ASSERT_TRUE(Peer.WaitReceived(8195));
  EXPECT_EQ(Peer.Received(), Big.substr(0, 8192) + "end");
}

TEST(ClSockSend, FourMebibytesThroughAFullQueueArriveOnceAndInOrder) {
  ScriptedPeer Peer;
  Peer.PauseReading();
  TClSock S;
  SocketEvents Log;
  Open(S, Log, Peer);
  int Empties = 0;
  S.OnQueueEmpty = [&](TClSock*) { ++Empties; };
  ASSERT_TRUE(WaitUntil([&] { return S.CanWrite; }));

  // At least 4 MiB, and more while the network still takes everything: how much the
  // loopback buffers absorb depends on the kernel and its load, and the point is a queue
  // that has filled while the peer reads nothing.
  const std::size_t Limit = 64u << 20;
  const std::string Data = Pattern(Limit);
  std::size_t Total = 0;
  while (Total < Limit && (Total < (4u << 20) || S.CanWrite)) {
    S.Send(Data.data() + Total, 8192);
    Total += 8192;
  }
  ASSERT_FALSE(S.CanWrite);
  ASSERT_FALSE(S.SendQueue.Empty());
  const int EmptiesWhileFull = Empties;

  Peer.ResumeReading();
  ASSERT_TRUE(Peer.WaitReceived(Total, std::chrono::seconds(30)));
  ASSERT_TRUE(WaitUntil([&] { return S.SendQueue.Empty() && Empties > EmptiesWhileFull; }));
  ASSERT_EQ(Peer.Received().size(), Total);
  EXPECT_TRUE(Peer.Received() == Data.substr(0, Total)) << "the stream differs from what was sent";
  EXPECT_EQ(Log.Lines, Lines{"connect"});
}

TEST(ClSockSend, BytesTheNetworkTakesAtOnceAreNeverQueued) {
  ScriptedPeer Peer;
  TClSock S;
  SocketEvents Log;
  Open(S, Log, Peer);
  ASSERT_TRUE(WaitUntil([&] { return S.CanWrite; }));
  int Empties = 0;
  S.OnQueueEmpty = [&](TClSock*) { ++Empties; };
  S.Send("hello", 5);
  EXPECT_TRUE(S.SendQueue.Empty());
  EXPECT_EQ(Empties, 1);
  ASSERT_TRUE(Peer.WaitReceived(5));
  EXPECT_EQ(Peer.Received(), "hello");
}

// Blocks of uneven sizes through a small send buffer while the peer reads nothing: the
// gathered writes stop inside blocks and at would-block in the middle of a batch; only
// the front block is ever partly sent, and the stream arrives once and in order.
TEST(ClSockSend, UnevenBlocksThroughASmallSendBufferArriveOnceAndInOrder) {
  ScriptedPeer Peer;
  Peer.PauseReading();
  TClSock S;
  SocketEvents Log;
  Open(S, Log, Peer);
  ASSERT_TRUE(WaitUntil([&] { return S.CanWrite; }));
  const int Small = 4096;
  ASSERT_EQ(::setsockopt(S.SocketHandle, SOL_SOCKET, SO_SNDBUF, &Small, sizeof Small), 0);
  int Empties = 0;
  S.OnQueueEmpty = [&](TClSock*) { ++Empties; };

  const std::string Data = Pattern(3u << 20);
  std::size_t Total = 0;
  std::size_t MostQueued = 0;
  for (std::size_t I = 0; Total + 8192 <= Data.size() && (I < 400 || S.CanWrite); ++I) {
    const std::uint32_t Size = static_cast<std::uint32_t>((I * 2897) % 8192 + 1);
    S.Send(Data.data() + Total, Size);
    Total += Size;
    MostQueued = std::max(MostQueued, S.SendQueue.BlockCount());
    if (const icq::TNetBlock* Front = S.SendQueue.Front()) {
      ASSERT_LT(Front->Sent, Front->Len);
    }
  }
  ASSERT_FALSE(S.CanWrite);
  EXPECT_GT(MostQueued, 2u);
  const int EmptiesWhileFull = Empties;

  Peer.ResumeReading();
  ASSERT_TRUE(Peer.WaitReceived(Total, std::chrono::seconds(30)));
  ASSERT_TRUE(WaitUntil([&] { return S.SendQueue.Empty() && Empties > EmptiesWhileFull; }));
  ASSERT_EQ(Peer.Received().size(), Total);
  EXPECT_TRUE(Peer.Received() == Data.substr(0, Total)) << "the stream differs from what was sent";
  EXPECT_EQ(Log.Lines, Lines{"connect"});
}

TEST(ClSockSend, FailedSendReportsErrorWhileHeldThenDisconnects) {
  ScriptedPeer Peer;
  TClSock S;
  SocketEvents Log;
  Open(S, Log, Peer);
  ASSERT_TRUE(WaitUntil([&] { return S.CanWrite; }));
  bool HeldDuringError = false;
  auto Record = S.OnError;
  S.OnError = [&](TClSock* Sender, std::uint8_t Kind, const std::string& M) {
    HeldDuringError = Sender->Connected();
    Record(Sender, Kind, M);
  };
  Peer.Reset();
  // Wait, without running the event loop, until the reset has reached the socket.
  pollfd P{S.SocketHandle, POLLIN, 0};
  ASSERT_EQ(::poll(&P, 1, 5000), 1);
  S.Send("late", 4);
  EXPECT_EQ(Log.Lines, (Lines{"connect", "error 0 Could not send data", "disconnect"}));
  EXPECT_TRUE(HeldDuringError);
  EXPECT_FALSE(S.Connected());
  EXPECT_EQ(S.SendQueue.BlockCount(), 1u);  // unsent bytes stay queued
  icqtest::ProcessPendingEvents();
  EXPECT_EQ(Log.Lines.size(), 3u);
}

TEST(ClSockSend, DestroyedInsideOnDisconnectAfterAFailedSend) {
  ScriptedPeer Peer;
  auto S = std::make_unique<TClSock>();
  SocketEvents Log;
  Open(*S, Log, Peer);
  ASSERT_TRUE(WaitUntil([&] { return S->CanWrite; }));
  S->OnDisconnect = [&](TClSock*) { S.reset(); };
  Peer.Reset();
  pollfd P{S->SocketHandle, POLLIN, 0};
  ASSERT_EQ(::poll(&P, 1, 5000), 1);
  S->Send("late", 4);
  EXPECT_FALSE(S);
}

}  // namespace
