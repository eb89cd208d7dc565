// What one connection may cost the server: time-outs before and after sign-on, a client
// that never reads, connections per address, running out of file descriptors, and the
// hashes one address may queue.
#include "tests/server/ServerFixture.h"

#include "tests/support/DescriptorFill.h"
#include "tests/support/EventLoop.h"
#include "tools/server/Listener.h"

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QTcpSocket>

#include <algorithm>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace servertest {
namespace {

using namespace std::chrono_literals;
using icqtest::ConnectTo;

const std::string Hello = Flap(1, 1, std::string("\x00\x00\x00\x01", 4));

std::string LoginRequest(const std::string& UIN, const std::string& Password) {
  return Flap(1, 2, std::string("\x00\x00\x00\x01", 4) + Tlv(1, UIN) + Tlv(2, Password));
}

TEST(Limits, TimeOutsCloseIdleClientsTricklersAndSilentSignedOnClients) {
  TServerProcess server({"--signon-timeout", "1", "--idle-timeout", "0.5"});
  ASSERT_TRUE(server.Started());
  TRawClient idle(server.Port());
  TRawClient trickler(server.Port());
  ASSERT_TRUE(idle.Connected());
  ASSERT_TRUE(trickler.Connected());
  // One byte of a frame now and then never finishes it, and never counts as activity.
  const std::string frame = Hello + Flap(2, 2, std::string(200, 'x'));
  std::size_t sent = 0;
  const auto start = std::chrono::steady_clock::now();
  auto next = start;
  ASSERT_TRUE(icqtest::WaitUntil(
      [&] {
        if (std::chrono::steady_clock::now() >= next && sent < frame.size() && !trickler.Closed()) {
          trickler.Send(frame.substr(sent++, 1));
          next += 20ms;
        }
        idle.WaitClosed(0ms);
        trickler.WaitClosed(0ms);
        return idle.Closed() && trickler.Closed();
      },
      5s));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 900ms);
  EXPECT_LT(sent, frame.size());
  EXPECT_EQ(server.CountInErr("closed: not signed on within 1 s"), 2u) << server.Err();

  // Signed on: the longer time-out counts from the last whole frame.
  TTestClient client;
  const std::uint32_t uin = client.RegisterAndWait(server.Port(), "secret");
  ASSERT_NE(uin, 0u);
  TTestClient user;
  user.Login(server.Port(), uin, "secret");
  ASSERT_TRUE(user.WaitFor("signed-on"));
  EXPECT_TRUE(user.WaitFor("lost"));
  EXPECT_EQ(server.CountInErr("closed: silent for 500 ms"), 1u) << server.Err();
}

TEST(Limits, KeepAlivesHoldAnIdleSessionOpen) {
  TServerProcess server({"--idle-timeout", "2"});
  ASSERT_TRUE(server.Started());
  TTestClient registrar;
  const std::uint32_t uin = registrar.RegisterAndWait(server.Port(), "secret");
  ASSERT_NE(uin, 0u);
  TTestClient other;
  const std::uint32_t otherUin = other.RegisterAndWait(server.Port(), "secret");
  ASSERT_NE(otherUin, 0u);
  TTestClient kept;
  kept.Client.KeepAliveInterval = 1;
  kept.Login(server.Port(), uin, "secret");
  ASSERT_TRUE(kept.WaitFor("signed-on"));
  // A session without keep-alives, signed on later, is closed first: by then the kept
  // one has been quiet for longer than the time-out but for its keep-alives.
  TTestClient silent;
  silent.Client.KeepAliveInterval = 0;
  silent.Login(server.Port(), otherUin, "secret");
  ASSERT_TRUE(silent.WaitFor("signed-on"));
  ASSERT_TRUE(silent.WaitFor("lost"));
  EXPECT_FALSE(kept.Has("lost"));
  EXPECT_EQ(server.CountInErr("closed: silent for 2 s"), 1u) << server.Err();
}

TEST(Limits, OneAddressHasAtMostItsConnections) {
  TServerProcess server({"--connections-per-address", "2"});
  ASSERT_TRUE(server.Started());
  TRawClient first(server.Port());
  TRawClient second(server.Port());
  ASSERT_TRUE(first.WaitBytes(10));
  ASSERT_TRUE(second.WaitBytes(10));
  TRawClient third(server.Port());
  EXPECT_TRUE(third.WaitClosed());
  EXPECT_TRUE(third.Received.empty());
  EXPECT_FALSE(first.Closed());
  // A place freed is a place taken.
  first.Send(Flap(4, 2, ""));
  ASSERT_TRUE(first.WaitClosed());
  TRawClient fourth(server.Port());
  EXPECT_TRUE(fourth.WaitBytes(10));
  EXPECT_EQ(server.CountInErr("already open from this address"), 1u) << server.Err();
}

TEST(Limits, OutOfDescriptorsTheServerKeepsServingAndAcceptsAgainWhenFreed) {
  // Few descriptors: the program's own (sanitizers, Qt, SQLite, threads) and some clients. The retry timer runs often, so several retries fall within the test.
  TServerProcess server({"--accept-retry", "0.05", "--connections-per-address", "1000"}, {}, 128);
  ASSERT_TRUE(server.Started()) << server.Err();
  std::vector<std::unique_ptr<TRawClient>> clients;
  // As many clients as descriptors: those left waiting are fewer than those served.
  for (int i = 0; i < 128; ++i) clients.push_back(std::make_unique<TRawClient>(server.Port()));
  ASSERT_TRUE(icqtest::WaitUntil([&] { return server.CountInErr("out of file descriptors") > 0; }, 10s))
      << server.Err();
  const auto greeted = [&] {
    std::size_t count = 0;
    for (auto& client : clients) {
      client->WaitBytes(0, 0ms);
      if (client->Received.size() >= 10) ++count;
    }
    return count;
  };
  // Every connection it took is greeted before the count is read: on a busy machine the
  // greetings trail the accepts, and the clients closed below must be all it holds.
  ASSERT_TRUE(icqtest::WaitUntil([&] { return greeted() > 0 && greeted() >= server.CountInErr("] connected"); }))
      << server.Err();
  const std::size_t served = greeted();
  ASSERT_LT(served, clients.size());
  // A connection it holds is still answered: an empty password is refused at once.
  auto& holder = *std::find_if(clients.begin(), clients.end(), [](auto& C) { return C->Received.size() >= 10; });
  holder->Send(Hello + Snac(0x0017, 0x0004, std::string("\x00\x01\x00\x2D", 4) + std::string(40, '\0') +
                                                std::string("\x01\x00\x00", 3) + std::string(2, '\0')));
  EXPECT_TRUE(holder->WaitBytes(11));
  // Freeing descriptors: every waiting client is accepted in the end.
  std::vector<std::unique_ptr<TRawClient>> waiting;
  for (auto& client : clients) {
    if (client->Received.size() < 10) waiting.push_back(std::move(client));
  }
  clients.clear();
  EXPECT_TRUE(icqtest::WaitUntil(
      [&] {
        for (auto& client : waiting) {
          if (!client->WaitBytes(10, 0ms)) return false;
        }
        return true;
      },
      10s));
  EXPECT_GE(server.CountInErr("accepting connections again"), 1u);
  // Said once per time it ran out, not once per retry.
  EXPECT_EQ(server.CountInErr("out of file descriptors"), server.CountInErr("accepting connections again"))
      << server.Err();
}

TEST(Limits, TheListenerPausesOnlyWhenAConnectionWaitsForADescriptor) {
  icq::server::TListener listener("test", 1h);
  std::vector<std::unique_ptr<QTcpSocket>> accepted;
  listener.OnAccepted = [&](QTcpSocket* Socket) { accepted.emplace_back(Socket); };
  std::string error;
  ASSERT_TRUE(listener.Listen(INADDR_LOOPBACK, 0, 16, error)) << error;
  int clients[3];
  for (int& client : clients) ASSERT_GE(client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0), 0);
  // Once while descriptors are plenty: the sanitizers need some the first time they see a call.
  ASSERT_TRUE(ConnectTo(clients[0], listener.Port()));
  ASSERT_TRUE(icqtest::WaitUntil([&] { return accepted.size() == 1; }));
  {
    icqtest::DescriptorFill fill;
    ASSERT_TRUE(fill.Full());
    fill.Free(1);
    // The last descriptor goes to this connection; the accept after it runs short with
    // nobody waiting, which is no reason to pause.
    ASSERT_TRUE(ConnectTo(clients[1], listener.Port()));
    ASSERT_TRUE(icqtest::WaitUntil([&] { return accepted.size() == 2; }));
    EXPECT_FALSE(listener.Paused());
    // A connection that finds no descriptor left does pause it.
    ASSERT_TRUE(ConnectTo(clients[2], listener.Port()));
    EXPECT_TRUE(icqtest::WaitUntil([&] { return listener.Paused(); }));
    EXPECT_EQ(accepted.size(), 2u);
  }
  listener.Resume();
  EXPECT_TRUE(icqtest::WaitUntil([&] { return accepted.size() == 3; }));
  EXPECT_FALSE(listener.Paused());
  for (const int client : clients) ::close(client);
}

/// An in-process server whose hashes are slow enough to queue up behind each other.
std::unique_ptr<icq::server::TServer> SlowHashServer(std::size_t HashesPerAddress) {
  auto settings = InProcessSettings();
  settings.Limits.HashCost = icq::server::THashCost{3, 32u << 20};
  settings.Limits.HashesPerAddress = HashesPerAddress;
  settings.Limits.LoginsPerWindow = 1000;
  auto server = std::make_unique<icq::server::TServer>(settings);
  return server->Start() ? std::move(server) : nullptr;
}

TEST(Limits, AnAddressQueuesAtMostItsHashes) {
  auto server = SlowHashServer(2);
  ASSERT_TRUE(server);
  std::vector<std::unique_ptr<TRawClient>> logins;
  for (int i = 0; i < 6; ++i) {
    logins.push_back(std::make_unique<TRawClient>(server->LoginPort()));
    ASSERT_TRUE(logins.back()->WaitBytes(10));
  }
  for (auto& login : logins) login->Send(Hello + LoginRequest("100000", "wrong"));
  std::size_t tooOften = 0;
  std::size_t wrong = 0;
  for (auto& login : logins) {
    ASSERT_TRUE(login->WaitClosed(10s));
    if (login->Received.find(Tlv(8, std::string("\x00\x18", 2))) != std::string::npos) ++tooOften;
    if (login->Received.find(Tlv(8, std::string("\x00\x05", 2))) != std::string::npos) ++wrong;
  }
  // Two were checked; those that came while both ran got the rate-limit answer.
  EXPECT_EQ(wrong + tooOften, logins.size());
  EXPECT_GE(wrong, 2u);
  EXPECT_GE(tooOften, 1u);
}

TEST(Limits, HashesOfClientsThatLeftAreDroppedBeforeTheyStart) {
  auto server = SlowHashServer(100);
  ASSERT_TRUE(server);
  constexpr std::size_t Count = 20;
  {
    std::vector<std::unique_ptr<TRawClient>> logins;
    for (std::size_t i = 0; i < Count; ++i) {
      logins.push_back(std::make_unique<TRawClient>(server->LoginPort()));
      ASSERT_TRUE(logins.back()->WaitBytes(10));
    }
    for (auto& login : logins) login->Send(Hello + LoginRequest("100000", "secret"));
    ASSERT_TRUE(icqtest::WaitUntil([&] { return server->Login().QueuedHashes() > 0; }));
  }
  // The clients are gone: only the hashes already running may still finish.
  EXPECT_TRUE(icqtest::WaitUntil([&] { return server->Login().QueuedHashes() == 0; }, 10s));
  EXPECT_GE(server->Login().DroppedHashes(), Count / 2);
  TTestClient client;
  EXPECT_NE(client.RegisterAndWait(server->LoginPort(), "after them"), 0u);
}

TEST(Limits, AClientThatNeverReadsIsClosedPastTheCap) {
  auto settings = InProcessSettings();
  settings.Connections.MaxQueued = 64 * 1024;
  icq::server::TServer server(settings);
  ASSERT_TRUE(server.Start()) << server.Error();
  TTestClient registrar;
  const std::uint32_t uin = registrar.RegisterAndWait(server.LoginPort(), "secret");
  ASSERT_NE(uin, 0u);
  // Signed on with a cookie, then asking for the rate information again and again
  // without ever reading an answer.
  QTcpSocket socket;
  socket.setReadBufferSize(1);
  socket.connectToHost(QHostAddress::LocalHost, server.SessionPort());
  ASSERT_TRUE(icqtest::WaitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
  const std::string cookie = Flap(1, 1, std::string("\x00\x00\x00\x01", 4) + Tlv(6, server.CookieJar().Issue(uin)));
  socket.write(cookie.data(), static_cast<qint64>(cookie.size()));
  ASSERT_TRUE(icqtest::WaitUntil([&] { return server.Session().Connections() == 1; }));
  std::string burst;
  for (int i = 0; i < 256; ++i) burst += Snac(0x0001, 0x0006, "");
  std::size_t sent = 0;
  EXPECT_TRUE(icqtest::WaitUntil(
      [&] {
        if (sent < (64u << 20) && socket.bytesToWrite() < 65536) {
          socket.write(burst.data(), static_cast<qint64>(burst.size()));
          sent += burst.size();
        }
        return server.Session().Connections() == 0;
      },
      30s));
  // A client that reads is served on.
  TTestClient user;
  user.Login(server.LoginPort(), uin, "secret");
  EXPECT_TRUE(user.WaitFor("signed-on"));
}

}  // namespace
}  // namespace servertest
