// The client socket over loopback: connecting by address and by name, and its failures.
#include "net/ClSock.h"

#include "tests/support/EventLoop.h"
#include "tests/support/ScriptedPeer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using icq::TClSock;
using icqtest::ScriptedPeer;
using icqtest::WaitUntil;

// Records every event of a socket as a line of text, in order.
struct EventLog {
  std::vector<std::string> Lines;
  std::string Data;

  void Hook(TClSock& S) {
    S.OnConnect = [this](TClSock*) { Lines.push_back("connect"); };
    S.OnConnectError = [this](TClSock*) { Lines.push_back("connect-error"); };
    S.OnDisconnect = [this](TClSock*) { Lines.push_back("disconnect"); };
    S.OnError = [this](TClSock*, std::uint8_t Kind, const std::string& M) {
      Lines.push_back("error " + std::to_string(Kind) + " " + M);
    };
    S.OnReceive = [this](TClSock*, int, const std::uint8_t* B, std::uint32_t N) {
      if (N == 0) Lines.push_back("receive 0");
      Data.append(reinterpret_cast<const char*>(B), N);
    };
    S.OnResolved = [this](TClSock*, const std::string& A) { Lines.push_back("resolved " + A); };
    S.OnResolveError = [this](TClSock*) { Lines.push_back("resolve-error"); };
  }
  bool Has(const std::string& L) const {
    for (const auto& X : Lines)
      if (X == L) return true;
    return false;
  }
};

class ClSockConnect : public ::testing::TestWithParam<const char*> {};

TEST_P(ClSockConnect, ConnectsSendsAndReceives) {
  ScriptedPeer Peer;
  TClSock S;
  EventLog Log;
  Log.Hook(S);
  S.Host = GetParam();
  S.Port = Peer.Port();
  S.Connect(true);
  ASSERT_TRUE(WaitUntil([&] { return Log.Has("connect"); }));
  ASSERT_TRUE(Peer.WaitAccepted());
  S.Send("hello", 5);
  ASSERT_TRUE(Peer.WaitReceived(5));
  EXPECT_EQ(Peer.Received(), "hello");
  Peer.Send("world");
  ASSERT_TRUE(WaitUntil([&] { return Log.Data == "world"; }));
  EXPECT_EQ(Log.Lines, (std::vector<std::string>{"connect"}));
  EXPECT_TRUE(S.Connected());
}

INSTANTIATE_TEST_SUITE_P(Hosts, ClSockConnect, ::testing::Values("127.0.0.1", "localhost"));

}  // namespace
