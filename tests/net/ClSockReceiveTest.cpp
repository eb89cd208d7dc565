// The client socket's reads: one notification reads until the socket is empty or its
// budget is spent, so that several busy sockets take turns.
#include "net/ClSock.h"

#include "tests/support/EventLoop.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMetaObject>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using icq::TClSock;
using icqtest::WaitUntil;

constexpr std::size_t ReadArea = 64 * 1024;

// A plain listening socket on 127.0.0.1, and the other ends it accepts: the test writes
// into them directly, so that everything it writes is waiting before the loop runs.
class RawPeers {
 public:
  RawPeers() {
    Listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t Size = sizeof A;
    EXPECT_EQ(::bind(Listen, reinterpret_cast<sockaddr*>(&A), sizeof A), 0);
    EXPECT_EQ(::listen(Listen, 8), 0);
    EXPECT_EQ(::getsockname(Listen, reinterpret_cast<sockaddr*>(&A), &Size), 0);
    Port = ntohs(A.sin_port);
  }
  ~RawPeers() {
    for (int Fd : Accepted) ::close(Fd);
    ::close(Listen);
  }
  RawPeers(const RawPeers&) = delete;
  RawPeers& operator=(const RawPeers&) = delete;

  // Connects S and returns the accepted end (-1 on failure).
  int Open(TClSock& S) {
    bool Up = false;
    S.OnConnect = [&](TClSock*) { Up = true; };
    S.Host = "127.0.0.1";
    S.Port = Port;
    S.Connect(true);
    const int Fd = ::accept4(Listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (Fd >= 0) Accepted.push_back(Fd);
    const bool Ok = WaitUntil([&] { return Up; });
    S.OnConnect = nullptr;
    return Ok ? Fd : -1;
  }

  int Listen = -1;
  std::uint16_t Port = 0;
  std::vector<int> Accepted;
};

std::string Pattern(std::size_t Size, unsigned Seed) {
  std::string S(Size, '\0');
  for (std::size_t I = 0; I < Size; ++I) S[I] = static_cast<char>((I * 131 + I / 65536 + Seed) & 0xFF);
  return S;
}

// Writes as much of Bytes as the connection absorbs without blocking; returns the count.
std::size_t Stuff(int Fd, const std::string& Bytes) {
  std::size_t Done = 0;
  while (Done < Bytes.size()) {
    const ssize_t N = ::send(Fd, Bytes.data() + Done, Bytes.size() - Done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (N <= 0) break;
    Done += static_cast<std::size_t>(N);
  }
  return Done;
}

// What one socket receives, and how much of it the first notification handed on: the
// first read queues a marker behind it on the event loop, and the bytes received before
// the marker runs came from that same notification.
struct Reads {
  std::string Data;
  std::size_t Calls = 0;
  std::size_t BeforeTurn = 0;
  bool Turned = false;
  bool Marked = false;

  void Hook(TClSock& S) {
    S.OnReceive = [this](TClSock*, int, const std::uint8_t* B, std::uint32_t N) {
      Data.append(reinterpret_cast<const char*>(B), N);
      ++Calls;
      if (Marked) return;
      Marked = true;
      QMetaObject::invokeMethod(
          QCoreApplication::instance(),
          [this] {
            Turned = true;
            BeforeTurn = Data.size();
          },
          Qt::QueuedConnection);
    };
  }
};

TEST(ClSockReceive, OneNotificationReadsEverythingWaitingWithinTheBudget) {
  RawPeers Peers;
  TClSock S;
  const int Peer = Peers.Open(S);
  ASSERT_GE(Peer, 0);
  Reads R;
  R.Hook(S);
  // More than two reads' worth, less than the budget.
  const std::string Bytes = Pattern(2 * ReadArea + 5000, 1);
  static_assert(2 * ReadArea + 5000 < icq::ReceiveBudget);
  ASSERT_EQ(Stuff(Peer, Bytes), Bytes.size());
  ASSERT_TRUE(WaitUntil([&] { return R.Data.size() == Bytes.size() && R.Turned; }));
  EXPECT_EQ(R.BeforeTurn, Bytes.size());
  EXPECT_GE(R.Calls, 3u);
  EXPECT_TRUE(R.Data == Bytes);
}

TEST(ClSockReceive, ANotificationStopsOnceItsBudgetIsSpentAndTheRestFollows) {
  RawPeers Peers;
  TClSock S;
  const int Peer = Peers.Open(S);
  ASSERT_GE(Peer, 0);
  Reads R;
  R.Hook(S);
  const std::string Bytes = Pattern(4 * icq::ReceiveBudget, 2);
  const std::size_t Waiting = Stuff(Peer, Bytes);
  ASSERT_GT(Waiting, 2 * std::size_t{icq::ReceiveBudget}) << "the loopback buffers absorbed too little";
  ASSERT_TRUE(WaitUntil([&] { return R.Data.size() == Waiting && R.Turned; }));
  // Only part of what was written fits the receiving end at once (the rest moves over as
  // it is read), so the first notification may also stop at a read that found the
  // socket empty; it never goes on past its budget.
  EXPECT_GT(R.BeforeTurn, ReadArea);
  EXPECT_LT(R.BeforeTurn, icq::ReceiveBudget + ReadArea);
  EXPECT_TRUE(R.Data == Bytes.substr(0, Waiting));
}

TEST(ClSockReceive, TwoBusySocketsTakeTurns) {
  RawPeers Peers;
  TClSock A, B;
  const int PeerA = Peers.Open(A);
  const int PeerB = Peers.Open(B);
  ASSERT_GE(PeerA, 0);
  ASSERT_GE(PeerB, 0);
  // Which socket each read came from, and how many bytes.
  std::vector<std::pair<char, std::size_t>> Order;
  std::string DataA, DataB;
  A.OnReceive = [&](TClSock*, int, const std::uint8_t* Bytes, std::uint32_t N) {
    DataA.append(reinterpret_cast<const char*>(Bytes), N);
    Order.emplace_back('A', N);
  };
  B.OnReceive = [&](TClSock*, int, const std::uint8_t* Bytes, std::uint32_t N) {
    DataB.append(reinterpret_cast<const char*>(Bytes), N);
    Order.emplace_back('B', N);
  };
  const std::string BytesA = Pattern(3 * icq::ReceiveBudget, 3);
  const std::string BytesB = Pattern(3 * icq::ReceiveBudget, 4);
  const std::size_t WaitingA = Stuff(PeerA, BytesA);
  const std::size_t WaitingB = Stuff(PeerB, BytesB);
  ASSERT_GT(WaitingA, 2 * std::size_t{icq::ReceiveBudget});
  ASSERT_GT(WaitingB, 2 * std::size_t{icq::ReceiveBudget});
  ASSERT_TRUE(WaitUntil([&] { return DataA.size() == WaitingA && DataB.size() == WaitingB; }));
  EXPECT_TRUE(DataA == BytesA.substr(0, WaitingA));
  EXPECT_TRUE(DataB == BytesB.substr(0, WaitingB));

  // No socket runs on for more than a budget (and the read that crosses it) while the
  // other has bytes waiting.
  std::size_t Run = 0;
  std::size_t LongestRun = 0;
  std::size_t SeenA = 0, SeenB = 0;
  for (std::size_t I = 0; I < Order.size(); ++I) {
    Run = (I > 0 && Order[I].first == Order[I - 1].first) ? Run + Order[I].second : Order[I].second;
    (Order[I].first == 'A' ? SeenA : SeenB) += Order[I].second;
    if (SeenA < WaitingA && SeenB < WaitingB) LongestRun = std::max(LongestRun, Run);
  }
  EXPECT_LT(LongestRun, icq::ReceiveBudget + ReadArea);
}

TEST(ClSockReceive, AHandlerThatDisconnectsEndsTheReadLoop) {
  RawPeers Peers;
  TClSock S;
  const int Peer = Peers.Open(S);
  ASSERT_GE(Peer, 0);
  std::vector<std::string> Log;
  S.OnReceive = [&](TClSock* Sender, int, const std::uint8_t*, std::uint32_t) {
    Log.push_back("receive");
    Sender->Disconnect();
  };
  S.OnDisconnect = [&](TClSock*) { Log.push_back("disconnect"); };
  ASSERT_GT(Stuff(Peer, Pattern(4 * ReadArea, 5)), 2 * ReadArea);
  ASSERT_TRUE(WaitUntil([&] { return !Log.empty(); }));
  icqtest::ProcessPendingEvents();
  EXPECT_EQ(Log, (std::vector<std::string>{"receive", "disconnect"}));
}

TEST(ClSockReceive, AHandlerThatDestroysTheSocketEndsTheReadLoop) {
  RawPeers Peers;
  auto S = std::make_unique<TClSock>();
  const int Peer = Peers.Open(*S);
  ASSERT_GE(Peer, 0);
  int Calls = 0;
  S->OnReceive = [&](TClSock*, int, const std::uint8_t*, std::uint32_t) {
    ++Calls;
    S.reset();
  };
  ASSERT_GT(Stuff(Peer, Pattern(4 * ReadArea, 6)), 2 * ReadArea);
  ASSERT_TRUE(WaitUntil([&] { return !S; }));
  icqtest::ProcessPendingEvents();
  EXPECT_EQ(Calls, 1);
}

TEST(ClSockReceive, BytesThenTheCloseArriveInThatOrder) {
  RawPeers Peers;
  TClSock S;
  const int Peer = Peers.Open(S);
  ASSERT_GE(Peer, 0);
  std::string Data;
  std::vector<std::string> Log;
  S.OnReceive = [&](TClSock*, int, const std::uint8_t* B, std::uint32_t N) {
    Data.append(reinterpret_cast<const char*>(B), N);
    if (Log.empty() || Log.back() != "receive") Log.push_back("receive");
  };
  S.OnDisconnect = [&](TClSock*) { Log.push_back("disconnect"); };
  S.OnError = [&](TClSock*, std::uint8_t, const std::string& M) { Log.push_back("error " + M); };
  // Exactly two full reads, then the end of the stream: the read that finds the end
  // belongs to the notification of the close.
  const std::string Bytes = Pattern(2 * ReadArea, 7);
  ASSERT_EQ(Stuff(Peer, Bytes), Bytes.size());
  ::shutdown(Peer, SHUT_WR);
  ASSERT_TRUE(WaitUntil([&] { return !Log.empty() && Log.back() == "disconnect"; }));
  EXPECT_EQ(Log, (std::vector<std::string>{"receive", "disconnect"}));
  EXPECT_TRUE(Data == Bytes);
}

// A handler that runs one turn of the event loop inside its first read, while the rest
// and the end of the stream wait: that turn queues a read notification, the outer read
// loop then takes the rest, and the queued notification finds only the end of the stream.
// It must not hand over an empty read; the end comes once, as a disconnect.
TEST(ClSockReceive, AReadNotificationThatFindsOnlyTheEndHandsOverNoEmptyRead) {
  RawPeers Peers;
  TClSock S;
  const int Peer = Peers.Open(S);
  ASSERT_GE(Peer, 0);
  std::string Data;
  std::vector<std::string> Log;
  bool Nested = false;
  S.OnReceive = [&](TClSock*, int, const std::uint8_t* B, std::uint32_t N) {
    Data.append(reinterpret_cast<const char*>(B), N);
    Log.push_back(N == 0 ? "empty" : "receive");
    if (Nested) return;
    Nested = true;
    // The whole first area was read: the outer read loop goes on after this returns.
    QCoreApplication::processEvents();
  };
  S.OnDisconnect = [&](TClSock*) { Log.push_back("disconnect"); };
  S.OnError = [&](TClSock*, std::uint8_t, const std::string& M) { Log.push_back("error " + M); };
  const std::string Bytes = Pattern(ReadArea + 100, 3);
  ASSERT_EQ(Stuff(Peer, Bytes), Bytes.size());
  ::shutdown(Peer, SHUT_WR);
  ASSERT_TRUE(WaitUntil([&] { return std::count(Log.begin(), Log.end(), "disconnect") == 1; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(std::count(Log.begin(), Log.end(), "disconnect"), 1);
  EXPECT_EQ(std::count(Log.begin(), Log.end(), "empty"), 0) << ::testing::PrintToString(Log);
  EXPECT_EQ(Log.front(), "receive");
  EXPECT_TRUE(Data == Bytes);
  EXPECT_FALSE(S.Connected());
}

}  // namespace
