// The listening socket when the process runs out of descriptors: it pauses instead of
// spinning, says so once per shortage, and accepts again after its retry delay or when
// told that a descriptor is free. Real loopback sockets, the real event loop.
#include "net/ListenSock.h"
#include "net/MyTimer.h"
#include "net/detail/Runtime.h"
#include "tests/support/DescriptorFill.h"
#include "tests/support/EventLoop.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using icqtest::ConnectTo;
using icqtest::DescriptorFill;
using icqtest::WaitUntil;

/// A blocking TCP socket, made before descriptors run out.
int NewClient() { return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }

/// Runs the event loop for Milliseconds, through a timer of its own.
void RunLoopFor(int Milliseconds) {
  bool done = false;
  QTimer::singleShot(Milliseconds, [&done] { done = true; });
  ASSERT_TRUE(WaitUntil([&done] { return done; }));
}

/// Runs an accept and a timer tick once while descriptors are plenty: the sanitizers'
/// checks of a call need a descriptor the first time they see it, and there will be none.
void WarmUp(icq::TListenSock& Listener) {
  auto handler = std::move(Listener.OnAccept);
  int accepted = -1;
  Listener.OnAccept = [&accepted](icq::TListenSock*, int Socket) { accepted = Socket; };
  const int client = NewClient();
  ASSERT_TRUE(ConnectTo(client, Listener.Port));
  ASSERT_TRUE(WaitUntil([&] { return accepted >= 0; }));
  ::close(accepted);
  ::close(client);
  Listener.OnAccept = std::move(handler);
  icq::TMyTimer timer;
  bool ticked = false;
  timer.Interval = 1;
  timer.SetOnTimer([&ticked](icq::TMyTimer*) { ticked = true; });
  ASSERT_TRUE(WaitUntil([&] { return ticked; }));
}

TEST(ListenSock, OutOfDescriptorsItPausesWithoutSpinningAndAcceptsAgain) {
  icq::TListenSock listener;
  listener.RetryDelay = 100;
  std::vector<int> accepted;
  std::vector<int> pauses;
  listener.OnAccept = [&](icq::TListenSock*, int Socket) { accepted.push_back(Socket); };
  listener.OnAcceptPaused = [&](icq::TListenSock*, int Error) { pauses.push_back(Error); };
  ASSERT_TRUE(listener.Listen());
  WarmUp(listener);
  const int first = NewClient();
  const int second = NewClient();
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  {
    DescriptorFill fill;
    ASSERT_TRUE(fill.Full());
    ASSERT_TRUE(ConnectTo(first, listener.Port));
    ASSERT_TRUE(WaitUntil([&] { return listener.Paused(); }));
    EXPECT_EQ(pauses, std::vector<int>{EMFILE});
    EXPECT_EQ(listener.LastSystemError(), EMFILE);
    EXPECT_TRUE(listener.Listening());

    // Half a second paused: a try every retry delay, not a busy loop, and no new report.
    const std::uint64_t before = icq::SocketAcceptCalls();
    RunLoopFor(500);
    const std::uint64_t tries = icq::SocketAcceptCalls() - before;
    EXPECT_GE(tries, 2u);
    EXPECT_LE(tries, 10u);
    EXPECT_EQ(pauses.size(), 1u);
    EXPECT_TRUE(accepted.empty());

    // One descriptor back: the retry timer takes the waiting connection.
    fill.Free(1);
    ASSERT_TRUE(WaitUntil([&] { return accepted.size() == 1; }));
    EXPECT_FALSE(listener.Paused());

    // The accepted socket took that descriptor: the next peer starts a new shortage, which
    // is reported again. With a long delay only Resume ends it.
    listener.RetryDelay = 60000;
    ASSERT_TRUE(ConnectTo(second, listener.Port));
    ASSERT_TRUE(WaitUntil([&] { return pauses.size() == 2; }));
    fill.Free(1);
    RunLoopFor(200);
    EXPECT_EQ(accepted.size(), 1u);
    listener.Resume();
    ASSERT_TRUE(WaitUntil([&] { return accepted.size() == 2; }));
    EXPECT_EQ(pauses.size(), 2u);
  }
  for (const int s : accepted) ::close(s);
  ::close(first);
  ::close(second);
}

TEST(ListenSock, CloseEndsAPauseAndListenStartsAfresh) {
  icq::TListenSock listener;
  listener.RetryDelay = 60000;
  int pauses = 0;
  listener.OnAcceptPaused = [&](icq::TListenSock*, int) { ++pauses; };
  ASSERT_TRUE(listener.Listen());
  WarmUp(listener);
  const int client = NewClient();
  ASSERT_GE(client, 0);
  {
    DescriptorFill fill;
    ASSERT_TRUE(fill.Full());
    ASSERT_TRUE(ConnectTo(client, listener.Port));
    ASSERT_TRUE(WaitUntil([&] { return listener.Paused(); }));
    listener.Close();
    EXPECT_FALSE(listener.Paused());
    EXPECT_FALSE(listener.Listening());
  }
  // A new socket reports its own shortage: nothing carried over from the old one.
  ASSERT_TRUE(listener.Listen());
  const int other = NewClient();
  ASSERT_GE(other, 0);
  {
    DescriptorFill fill;
    ASSERT_TRUE(fill.Full());
    ASSERT_TRUE(ConnectTo(other, listener.Port));
    ASSERT_TRUE(WaitUntil([&] { return pauses == 2; }));
  }
  ::close(client);
  ::close(other);
}

TEST(ListenSock, TheHandlerMayDestroyThePausedSocket) {
  auto listener = std::make_unique<icq::TListenSock>();
  listener->OnAcceptPaused = [&](icq::TListenSock*, int) { listener.reset(); };
  ASSERT_TRUE(listener->Listen());
  WarmUp(*listener);
  const std::uint16_t port = listener->Port;
  const int client = NewClient();
  ASSERT_GE(client, 0);
  {
    DescriptorFill fill;
    ASSERT_TRUE(fill.Full());
    ASSERT_TRUE(ConnectTo(client, port));
    ASSERT_TRUE(WaitUntil([&] { return !listener; }));
  }
  RunLoopFor(50);
  ::close(client);
}

}  // namespace
