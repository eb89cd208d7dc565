// The connection time-out: what it reports, and that nothing is armed without one.
#include "tests/client/ClientFixture.h"

#include "net/SystemError.h"
#include "tests/support/EventLoop.h"
#include "tests/support/SocketEvents.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>

namespace clienttest {
namespace {

using Lines = std::vector<std::string>;

class TimeOut : public ClientTest {};

TEST_F(TimeOut, SilentServerTimesOutOnceWithKind5ThenTheLoss) {
  Client->TimeOut = 1;
  const auto start = std::chrono::steady_clock::now();
  StartRegistration();
  ASSERT_TRUE(Server.WaitPeerClosed(std::chrono::seconds(3)));
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(900));
  icqtest::ProcessPendingEvents();
  EXPECT_EQ(Events.Lines, (Lines{"error 5 Connection timed out", "lost"}));
  EXPECT_EQ(Client->LastError, "Connection timed out");
  EXPECT_FALSE(Client->Timer->Enabled);
  EXPECT_FALSE(Client->Socket->Connected());
}

TEST_F(TimeOut, ZeroArmsNothing) {
  Client->RegisterUIN("abc");
  EXPECT_EQ(Client->Timer->Interval, 0u);
  Client->TimeOut = 7;
  Client->Login();
  EXPECT_EQ(Client->Timer->Interval, 7000u);
  EXPECT_TRUE(Client->Timer->Enabled);
}

// A second start while the time-out runs with the same TimeOut leaves its period where
// it is: the time-out still comes one TimeOut after the first start.
TEST_F(TimeOut, SecondStartDoesNotRestartThePeriod) {
  using std::chrono::milliseconds;
  using Clock = std::chrono::steady_clock;
  for (const bool Login : {false, true}) {
    SCOPED_TRACE(Login ? "Login" : "RegisterUIN");
    icqtest::ScriptedPeer Silent;
    Events.Lines.clear();
    Client->ServerPort = Silent.Port();
    Client->TimeOut = 1;
    const auto Start = [&] { Login ? Client->Login() : Client->RegisterUIN("abc"); };
    const auto First = Clock::now();
    Start();
    ASSERT_TRUE(Silent.WaitAccepted());
    // Well into the period (a restart here would put the time-out past 1600 ms).
    ASSERT_TRUE(icqtest::WaitUntil([&] { return Clock::now() - First >= milliseconds(600); }));
    Start();
    ASSERT_TRUE(Silent.WaitAccepted(2));
    ASSERT_TRUE(Events.WaitFor("lost"));
    const auto Waited = Clock::now() - First;
    EXPECT_GE(Waited, milliseconds(950));
    EXPECT_LT(Waited, milliseconds(1500));
    EXPECT_EQ(Events.Lines, (Lines{"error 5 Connection timed out", "lost"}));
  }
}

// A lookup slower than the time-out: once the time-out has fired, its answer is dropped
// and nothing is connected or sent.
TEST_F(TimeOut, AbandonsAHostLookupStillRunning) {
  Client->ServerHost = "localhost";
  Client->TimeOut = 1;
  icqtest::HeldLookups Held;
  Client->RegisterUIN("abc");
  ASSERT_TRUE(Events.WaitFor("lost"));
  EXPECT_EQ(Events.Lines, (Lines{"error 5 Connection timed out", "lost"}));
  Held.Release();
  ASSERT_TRUE(icqtest::LetLookupsFinish());
  EXPECT_FALSE(Server.WaitAccepted(1, std::chrono::milliseconds(300)));
  EXPECT_EQ(Events.Lines, (Lines{"error 5 Connection timed out", "lost"}));
  EXPECT_FALSE(Client->Socket->Connected());
}

// The same through a proxy that is to be reached after the destination is resolved here.
TEST_F(TimeOut, AbandonsTheLookupOfAProxiedConnection) {
  icqtest::ScriptedPeer Proxy;
  Client->ServerHost = "localhost";
  Client->ProxyType = icq::ProxySocks5;
  Client->ProxyHost = "127.0.0.1";
  Client->ProxyPort = Proxy.Port();
  Client->TimeOut = 1;
  icqtest::HeldLookups Held;
  Client->RegisterUIN("abc");
  ASSERT_TRUE(Events.WaitFor("lost"));
  Held.Release();
  ASSERT_TRUE(icqtest::LetLookupsFinish());
  EXPECT_FALSE(Proxy.WaitAccepted(1, std::chrono::milliseconds(300)));
  EXPECT_EQ(Events.Lines, (Lines{"error 5 Connection timed out", "lost"}));
}

// LastErrorCode is set with LastError: the system's error for a socket failure, 0 for
// an error without a system cause.
TEST_F(TimeOut, LastErrorCodeFollowsLastError) {
  Client->ServerPort = icqtest::RefusedPort();
  Client->RegisterUIN("abc");
  ASSERT_TRUE(Events.WaitFor("lost"));
  EXPECT_EQ(Client->LastError, "Cannot connect: no rote to host.");
  EXPECT_EQ(Client->LastErrorCode, ECONNREFUSED);
  EXPECT_EQ(icq::SystemErrorText(Client->LastErrorCode), "Connection refused");

  Client->ServerPort = Server.Port();
  StartRegistration();
  Server.Send(Bytes("2B 01 00 00 00 00"));  // not a frame marker
  ASSERT_TRUE(Events.WaitFor("error 4 Received malformed packet"));
  EXPECT_EQ(Client->LastErrorCode, 0);
}

}  // namespace
}  // namespace clienttest
