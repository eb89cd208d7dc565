// The notification runtime: delivery from the event loop, and silence after a sink is gone.
#include "net/detail/Runtime.h"

#include "tests/support/EventLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace icq;
using icqtest::WaitUntil;

TEST(Runtime, PostedMessagesArriveInOrderFromTheLoop) {
  std::vector<std::uint32_t> Seen;
  const TWindowHandle W = CreateNotifyWindow([&](TWindowMessage& M) {
    EXPECT_EQ(M.Result, 0u);
    // Packs each message into one number: (1, 2, 3) gives 105 and (4, 5, 6) gives 411.
    Seen.push_back(M.Msg * 100 + M.WParam + M.LParam);
  });
  PostNotifyMessage(W, 1, 2, 3);
  PostNotifyMessage(W, 4, 5, 6);
  EXPECT_TRUE(Seen.empty());  // never inside the call
  ASSERT_TRUE(WaitUntil([&] { return Seen.size() == 2; }));
  EXPECT_EQ(Seen, (std::vector<std::uint32_t>{105, 411}));
  DestroyNotifyWindow(W);
}

TEST(Runtime, NoMessageReachesADestroyedSink) {
  int Count = 0;
  const TWindowHandle W = CreateNotifyWindow([&](TWindowMessage&) { ++Count; });
  const TWindowHandle Other = CreateNotifyWindow([&](TWindowMessage&) { Count += 100; });
  EXPECT_NE(W, Other);
  PostNotifyMessage(W, 1, 0, 0);
  // A timer on W as well, so destroying W must silence timers along with posted messages.
  SetTimer(W, 1, 1);
  DestroyNotifyWindow(W);
  DestroyNotifyWindow(W);  // a second time is harmless
  PostNotifyMessage(Other, 1, 0, 0);
  // Waiting for Other's 100 and then draining the loop gives anything still aimed at W time to
  // arrive; the count must stay exactly 100.
  ASSERT_TRUE(WaitUntil([&] { return Count >= 100; }));
  icqtest::ProcessPendingEvents();
  EXPECT_EQ(Count, 100);
  DestroyNotifyWindow(Other);
}

TEST(Runtime, HandlerMayDestroyItsOwnSink) {
  int Count = 0;
  // Set before the handler can run, since the lambda reads W through its reference capture when a
  // message arrives.
  TWindowHandle W = NoWindow;
  W = CreateNotifyWindow([&](TWindowMessage&) {
    ++Count;
    DestroyNotifyWindow(W);
  });
  PostNotifyMessage(W, 1, 0, 0);
  PostNotifyMessage(W, 1, 0, 0);
  // Two posts, one call: the handler destroyed its sink during the first, so the second is
  // dropped.
  ASSERT_TRUE(WaitUntil([&] { return Count == 1; }));
  icqtest::ProcessPendingEvents();
  EXPECT_EQ(Count, 1);
}

TEST(Runtime, EmptyHandlerDropsMessages) {
  const TWindowHandle W = CreateNotifyWindow(nullptr);
  PostNotifyMessage(W, 1, 0, 0);
  icqtest::ProcessPendingEvents();
  // DefWindowProc answers 0 for this message on a sink without a handler.
  EXPECT_EQ(DefWindowProc(W, 1, 0, 0), 0u);
  DestroyNotifyWindow(W);
}

TEST(Runtime, LookupCannotStartForImpossibleNames) {
  THostEntry Entry;
  const TWindowHandle W = CreateNotifyWindow([](TWindowMessage&) {});
  // An empty name, a 256-character name, a name with an embedded NUL and no sink each return 0,
  // and no lookup is left pending.
  EXPECT_EQ(AsyncGetHostByName(W, "", Entry), 0u);
  EXPECT_EQ(AsyncGetHostByName(W, std::string(256, 'a'), Entry), 0u);
  EXPECT_EQ(AsyncGetHostByName(W, std::string("a\0b", 3), Entry), 0u);
  EXPECT_EQ(AsyncGetHostByName(NoWindow, "localhost", Entry), 0u);
  EXPECT_EQ(PendingLookups(), 0u);
  DestroyNotifyWindow(W);
}

TEST(Runtime, OnlyTheNewestLookupOfASinkIsAnswered) {
  std::vector<TWindowMessage> Seen;
  THostEntry Entry;
  const TWindowHandle W = CreateNotifyWindow([&](TWindowMessage& M) { Seen.push_back(M); });
  const std::uint32_t First = AsyncGetHostByName(W, "localhost", Entry);
  const std::uint32_t Second = AsyncGetHostByName(W, "no-such-host.invalid", Entry);
  // Three lookups on one sink, each with its own nonzero id; all three run, as PendingLookups
  // counts three.
  const std::uint32_t Third = AsyncGetHostByName(W, "localhost", Entry);
  EXPECT_NE(First, 0u);
  EXPECT_NE(Second, First);
  EXPECT_EQ(PendingLookups(), 3u);
  ASSERT_TRUE(WaitUntil([&] { return PendingLookups() == 0; }));
  icqtest::ProcessPendingEvents();
  ASSERT_EQ(Seen.size(), 1u);
  EXPECT_EQ(Seen[0].Msg, LookupDoneMessage);
  // The only answer carries the third lookup's id in WParam; the first two are not answered.
  EXPECT_EQ(Seen[0].WParam, Third);
  // Zero in the high word of LParam here, though the second name could not resolve, so its failure
  // was not reported.
  EXPECT_EQ(HiWord(Seen[0].LParam), 0);
  ASSERT_FALSE(Entry.Addresses.empty());
  EXPECT_EQ(Entry.Addresses[0], 0x0100007Fu);  // 127.0.0.1 in network order
  DestroyNotifyWindow(W);
}

TEST(Runtime, LookupOfADestroyedSinkIsDropped) {
  int Count = 0;
  // On the heap so that deleting it right after the sink is gone lets a memory checker catch any
  // late write of the answer.
  THostEntry* Entry = new THostEntry;
  const TWindowHandle W = CreateNotifyWindow([&](TWindowMessage&) { ++Count; });
  ASSERT_NE(AsyncGetHostByName(W, "localhost", *Entry), 0u);
  DestroyNotifyWindow(W);
  delete Entry;  // the answer must not be written here
  ASSERT_TRUE(WaitUntil([&] { return PendingLookups() == 0; }));
  icqtest::ProcessPendingEvents();
  EXPECT_EQ(Count, 0);
}

// A TCP connection over loopback: Near is a plain blocking socket, Far the accepted end.
struct TLoopbackPair {
  int Near = -1;
  int Far = -1;
  TLoopbackPair() {
    // Bound with a zeroed port, so the kernel picks a free one, which getsockname reads back into
    // A for the connect.
    const int Listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t Size = sizeof(A);
    EXPECT_EQ(::bind(Listener, reinterpret_cast<sockaddr*>(&A), sizeof(A)), 0);
    EXPECT_EQ(::listen(Listener, 1), 0);
    EXPECT_EQ(::getsockname(Listener, reinterpret_cast<sockaddr*>(&A), &Size), 0);
    Near = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A blocking connect to a listening socket completes before accept is called, since the
    // backlog holds it.
    EXPECT_EQ(::connect(Near, reinterpret_cast<sockaddr*>(&A), sizeof(A)), 0);
    // Only one connection is needed, so the listener is closed right after it is accepted.
    Far = ::accept4(Listener, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(Listener);
  }
  ~TLoopbackPair() {
    // The runtime stops watching Far before its descriptor number is closed and could be handed
    // out again.
    UnwatchSocket(Far);
    ::close(Far);
    ::close(Near);
  }
};

// Bytes that are already waiting when a message is posted reach the handler after it.
TEST(RuntimeSockets, ReadinessNeverOvertakesAMessageQueuedBeforeIt) {
  TLoopbackPair Pair;
  std::vector<std::uint32_t> Seen;  // message number, or 1000 + socket event
  const TWindowHandle W = CreateNotifyWindow([&](TWindowMessage& M) {
    if (M.Msg != SocketNotifyMessage) {
      Seen.push_back(M.Msg);
      return;
    }
    // Socket events are logged as 1000 plus the event in the low word of LParam.
    Seen.push_back(1000 + LoWord(M.LParam));
    if (LoWord(M.LParam) == FD_READ) {
      char Bytes[16];
      EXPECT_EQ(SocketRecv(Pair.Far, Bytes, sizeof Bytes), 2);
    }
  });
  ASSERT_EQ(WatchAcceptedSocket(W, Pair.Far), 0);
  // The first event, FD_WRITE on the freshly watched socket, is awaited first, so what follows
  // compares only the read event with the posted message.
  ASSERT_TRUE(WaitUntil([&] { return !Seen.empty(); }));
  ASSERT_EQ(::send(Pair.Near, "ab", 2, 0), 2);
  // The bytes are already sent when message 7 is posted, yet 7 must come first.
  PostNotifyMessage(W, 7, 0, 0);
  ASSERT_TRUE(WaitUntil([&] { return Seen.size() == 3; }));
  EXPECT_EQ(Seen, (std::vector<std::uint32_t>{1000 + FD_WRITE, 7, 1000 + FD_READ}));
  DestroyNotifyWindow(W);
}

// A handler that runs the event loop before reading gets no second FD_READ meanwhile;
// each read brings the next one while bytes remain.
TEST(RuntimeSockets, OneReadNotificationAtATimeEvenWhenTheHandlerRunsTheLoop) {
  TLoopbackPair Pair;
  int Depth = 0;
  int Deepest = 0;
  bool First = true;
  std::string Received;
  const TWindowHandle W = CreateNotifyWindow([&](TWindowMessage& M) {
    if (M.Msg != SocketNotifyMessage || LoWord(M.LParam) != FD_READ) return;
    Deepest = std::max(Deepest, ++Depth);
    if (First) {
      First = false;
      // Runs the loop twice from inside the first read notification while its byte is still
      // unread.
      icqtest::ProcessPendingEvents();
      icqtest::ProcessPendingEvents();
    }
    char Byte;
    // One byte per call, so the three bytes take three notifications, each arriving only after the
    // previous read.
    if (SocketRecv(Pair.Far, &Byte, 1) == 1) Received += Byte;
    --Depth;
  });
  ASSERT_EQ(WatchAcceptedSocket(W, Pair.Far), 0);
  ASSERT_EQ(::send(Pair.Near, "abc", 3, 0), 3);
  ASSERT_TRUE(WaitUntil([&] { return Received.size() == 3; }));
  EXPECT_EQ(Received, "abc");
  // A depth above 1 would mean a second FD_READ reached the handler while the first was still
  // running.
  EXPECT_EQ(Deepest, 1);
  DestroyNotifyWindow(W);
}

}  // namespace
