// The client socket over loopback: connecting by address and by name, resolving, failures.
#include "net/ClSock.h"
#include "net/SystemError.h"

#include "tests/support/DescriptorFill.h"
#include "tests/support/EventLoop.h"
#include "tests/support/ScriptedPeer.h"
#include "tests/support/SocketEvents.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

using icq::TClSock;
using icqtest::ScriptedPeer;
using icqtest::SocketEvents;
using icqtest::WaitUntil;
using Lines = std::vector<std::string>;

// The parameter is the host text; each instance runs the same exchange once with a dotted address
// and once with a name.
class ClSockConnect : public ::testing::TestWithParam<const char*> {};

TEST_P(ClSockConnect, ConnectsSendsAndReceives) {
  ScriptedPeer Peer;
  TClSock S;
  SocketEvents Log;
  Log.Hook(S);
  S.Host = GetParam();
  S.Port = Peer.Port();
  S.Connect(true);
  // A dotted address makes the socket inside Connect; a name waits for its lookup.
  EXPECT_EQ(S.Connected(), icq::TClSock::IsNumericAddress(S.Host));
  // In both cases the connect event comes through the event loop, so the test waits for it before
  // the peer is checked.
  ASSERT_TRUE(Log.WaitFor("connect"));
  ASSERT_TRUE(Peer.WaitAccepted());
  S.Send("hello", 5);
  ASSERT_TRUE(Peer.WaitReceived(5));
  EXPECT_EQ(Peer.Received(), "hello");
  Peer.Send("world");
  // Received bytes go to Log.Data; this spins the event loop until the peer's five bytes have all
  // arrived there.
  ASSERT_TRUE(WaitUntil([&] { return Log.Data == "world"; }));
  // Receiving data adds no line to the log, so connect stays the only line.
  EXPECT_EQ(Log.Lines, Lines{"connect"});
  EXPECT_TRUE(S.Connected());
}

INSTANTIATE_TEST_SUITE_P(Hosts, ClSockConnect, ::testing::Values("127.0.0.1", "localhost"));

// One way for Connect to fail, with the lines the log must hold afterwards, in order.
struct FailureCase {
  const char* Name;
  std::string Host;
  bool Refused;  // connect to a closed port instead of the peer
  Lines Expected;
  bool Synchronous;  // reported from inside Connect
};

class ClSockConnectFailure : public ::testing::TestWithParam<FailureCase> {};

// For a synchronous case both lines are already logged when Connect returns; otherwise nothing is
// logged until the event loop runs.
TEST_P(ClSockConnectFailure, ReportsErrorThenConnectError) {
  const FailureCase& C = GetParam();
  TClSock S;
  SocketEvents Log;
  Log.Hook(S);
  S.Host = C.Host;
  S.Port = icqtest::RefusedPort();
  S.Connect(true);
  if (C.Synchronous) {
    EXPECT_EQ(Log.Lines, C.Expected);
  } else {
    EXPECT_TRUE(Log.Lines.empty());
    ASSERT_TRUE(Log.WaitFor("connect-error"));
    // After the connect-error line, pending events are run so that any event queued behind it
    // would also show in the comparison.
    icqtest::ProcessPendingEvents();
    EXPECT_EQ(Log.Lines, C.Expected);
  }
  EXPECT_FALSE(S.Connected());
}

// The last argument names each instance after its case, so a failure is reported as, for example,
// Refused or OverlongName.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClSockConnectFailure,
    ::testing::Values(
        FailureCase{"Refused", "127.0.0.1", true,
                    {"error 0 Cannot connect: no rote to host.", "connect-error"}, false},
        FailureCase{"Unresolvable", "no-such-host.invalid", false,
                    {"error 0 Cannot resolve host", "connect-error"}, false},
        FailureCase{"EmptyName", "", false, {"error 0 Cannot init async. resolving", "connect-error"}, true},
        FailureCase{"OverlongName", std::string(256, 'a'), false,
                    {"error 0 Cannot init async. resolving", "connect-error"}, true},
        // The all-ones address is taken for a name, resolves to itself, and connect() refuses it.
        FailureCase{"Broadcast", "255.255.255.255", false,
                    {"error 0 connect() returned SOCKET_ERROR", "connect-error"}, false}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// The message stays as it is; the system's error behind it is kept beside it.
TEST(ClSockSystemError, RefusedConnectKeepsConnectionRefused) {
  TClSock S;
  SocketEvents Log;
  Log.Hook(S);
  int DuringError = -1;
  // This handler reads LastSystemError while the error event is being raised, which checks that
  // the value is set before the handler runs.
  S.OnError = [&](TClSock* Sender, std::uint8_t, const std::string& M) {
    DuringError = Sender->LastSystemError();
    Log.Lines.push_back("error " + M);
  };
  S.Host = "127.0.0.1";
  S.Port = icqtest::RefusedPort();
  S.Connect(true);
  ASSERT_TRUE(Log.WaitFor("connect-error"));
  // This handler logs the message without the code byte, so these lines lack the "0" the log's own
  // handler writes.
  EXPECT_EQ(Log.Lines, (Lines{"error Cannot connect: no rote to host.", "connect-error"}));
  EXPECT_EQ(DuringError, ECONNREFUSED);
  EXPECT_EQ(S.LastSystemError(), ECONNREFUSED);
  EXPECT_EQ(icq::SystemErrorText(S.LastSystemError()), "Connection refused");

  // A failure without a system cause clears it.
  S.Host = "no-such-host.invalid";
  S.Connect(true);
  // The resolve failure adds its error line and a connect-error, making four lines in all.
  ASSERT_TRUE(WaitUntil([&] { return Log.Lines.size() == 4; }));
  EXPECT_EQ(Log.Lines[2], "error Cannot resolve host");
  EXPECT_EQ(S.LastSystemError(), 0);
  EXPECT_EQ(icq::SystemErrorText(0), "");
}

TEST(ClSockSystemError, SocketThatCannotBeMadeReportsItsOwnError) {
  TClSock S;
  SocketEvents Log;
  Log.Hook(S);
  // The same events once beforehand: the sanitizers' checks of them need descriptors the
  // first time round, and there will be none.
  S.Host = "";
  S.Connect(true);
  // Lines from this warm-up run are cleared so that only the connect under the fill is compared.
  Log.Lines.clear();
  S.Host = "127.0.0.1";
  S.Port = icqtest::RefusedPort();
  int Error = 0;
  {
    // While Fill lives the process has no descriptor free, so the socket for this connect cannot
    // be made; the error is read before Fill goes out of scope and frees them.
    icqtest::DescriptorFill Fill;
    // Where the descriptors cannot be exhausted, the test is skipped rather than failed.
    if (!Fill.Full()) GTEST_SKIP() << "cannot exhaust the descriptors here";
    S.Connect(true);
    Error = S.LastSystemError();
  }
  // No event loop ran after Connect, so both lines are logged from inside the call; EMFILE is the
  // system's per-process descriptor limit.
  EXPECT_EQ(Log.Lines, (Lines{"error 0 connect() returned SOCKET_ERROR", "connect-error"}));
  EXPECT_EQ(Error, EMFILE);
  EXPECT_FALSE(S.Connected());
}

// Short forms such as "10.1" count as numeric, while the all-ones address does not, since
// inet_addr returns that same value for failure.
TEST(ClSockAddress, NumericAddressesFollowInetAddr) {
  EXPECT_TRUE(TClSock::IsNumericAddress("127.0.0.1"));
  EXPECT_TRUE(TClSock::IsNumericAddress("10.1"));
  EXPECT_FALSE(TClSock::IsNumericAddress("255.255.255.255"));
  EXPECT_FALSE(TClSock::IsNumericAddress("localhost"));
  EXPECT_FALSE(TClSock::IsNumericAddress(""));
  EXPECT_FALSE(TClSock::IsNumericAddress("1.2.3.4.5"));
  // The whole length counts: text after an embedded NUL makes the address non-numeric.
  EXPECT_FALSE(TClSock::IsNumericAddress(std::string("127.0.0.1\0x", 11)));
}

TEST(ClSockResolve, DottedAddressIsReportedBeforeReturning) {
  TClSock S;
  SocketEvents Log;
  Log.Hook(S);
  S.Host = "127.0.0.1";
  const char Junk[] = "old";
  // Bytes queued before Resolve are expected to be gone from the send queue afterwards.
  S.Send(Junk, 3);
  S.Resolve();
  EXPECT_EQ(Log.Lines, Lines{"resolved 127.0.0.1"});
  EXPECT_FALSE(S.ResolveOnly);
  EXPECT_TRUE(S.SendQueue.Empty());
  EXPECT_FALSE(S.Connected());
}

TEST(ClSockResolve, NameIsResolvedWithoutConnecting) {
  TClSock S;
  SocketEvents Log;
  Log.Hook(S);
  S.Host = "localhost";
  S.Resolve();
  // A name is looked up away from the call: nothing is logged until the event loop runs.
  EXPECT_TRUE(Log.Lines.empty());
  ASSERT_TRUE(Log.WaitFor("resolved 127.0.0.1"));
  EXPECT_FALSE(S.Connected());
  EXPECT_EQ(Log.Lines, Lines{"resolved 127.0.0.1"});
}

TEST(ClSockResolve, FailuresEndWithResolveError) {
  // The unresolvable name fails in the lookup and the empty one fails to start it; either way the
  // log holds an error line, then resolve-error.
  for (const std::string Host : {"no-such-host.invalid", ""}) {
    SCOPED_TRACE(Host);
    TClSock S;
    SocketEvents Log;
    Log.Hook(S);
    S.Host = Host;
    S.Resolve();
    ASSERT_TRUE(Log.WaitFor("resolve-error"));
    EXPECT_EQ(Log.Lines.size(), 2u);
    // rfind from position 0 returns 0 only when the line starts with the prefix.
    EXPECT_EQ(Log.Lines[0].rfind("error 0 Cannot ", 0), 0u);
  }
}

TEST(ClSockResolve, WithoutOnResolvedTheLookupConnects) {
  ScriptedPeer Peer;
  TClSock S;
  SocketEvents Log;
  Log.Hook(S);
  // With no resolved handler, Resolve goes on to connect to Port, as the peer's accepted
  // connection shows.
  S.OnResolved = nullptr;
  S.Host = "localhost";
  S.Port = Peer.Port();
  S.Resolve();
  ASSERT_TRUE(Log.WaitFor("connect"));
  EXPECT_TRUE(Peer.WaitAccepted());
}

TEST(ClSockReconnect, DottedAddressClosesTheOpenSocketSilently) {
  ScriptedPeer First, Second;
  TClSock S;
  SocketEvents Log;
  Log.Hook(S);
  S.Host = "127.0.0.1";
  S.Port = First.Port();
  S.Connect(true);
  ASSERT_TRUE(Log.WaitFor("connect"));
  ASSERT_TRUE(First.WaitAccepted());
  S.Port = Second.Port();
  // A second Connect to a dotted address closes the first connection without a disconnect event,
  // so the log holds two connects.
  S.Connect(true);
  ASSERT_TRUE(WaitUntil([&] { return Log.Lines.size() == 2; }));
  EXPECT_EQ(Log.Lines, (Lines{"connect", "connect"}));
  EXPECT_TRUE(First.WaitPeerClosed());
  EXPECT_TRUE(Second.WaitAccepted());
}

TEST(ClSockReconnect, NameKeepsTheOpenSocketUntilTheLookupCompletes) {
  ScriptedPeer First, Second;
  TClSock S;
  SocketEvents Log;
  Log.Hook(S);
  S.Host = "127.0.0.1";
  S.Port = First.Port();
  S.Connect(true);
  ASSERT_TRUE(Log.WaitFor("connect"));
  // The handle is kept to show that Connect by name leaves the open socket in place while its
  // lookup runs.
  const int Old = S.SocketHandle;
  S.Host = "localhost";
  S.Port = Second.Port();
  S.Connect(true);
  EXPECT_EQ(S.SocketHandle, Old);
  ASSERT_TRUE(Second.WaitAccepted());
  ASSERT_TRUE(WaitUntil([&] { return Log.Lines.size() == 2; }));
  EXPECT_EQ(Log.Lines, (Lines{"connect", "connect"}));
  EXPECT_TRUE(First.WaitPeerClosed());
}

TEST(ClSockReconnect, NewerConnectAbandonsTheRunningLookup) {
  ScriptedPeer ByName, ByAddress;
  TClSock S;
  SocketEvents Log;
  Log.Hook(S);
  S.Host = "localhost";
  S.Port = ByName.Port();
  S.Connect(true);
  S.Host = "127.0.0.1";
  S.Port = ByAddress.Port();
  // This dotted Connect supersedes the lookup started above; once every lookup finishes, the peer
  // reached by name has had no connection.
  S.Connect(true);
  ASSERT_TRUE(ByAddress.WaitAccepted());
  ASSERT_TRUE(Log.WaitFor("connect"));
  ASSERT_TRUE(icqtest::LetLookupsFinish());
  EXPECT_EQ(ByName.Connections(), 0u);
  EXPECT_EQ(Log.Lines, Lines{"connect"});
}

TEST(ClSockReconnect, ConnectAbandonsARunningResolve) {
  ScriptedPeer Peer;
  TClSock S;
  SocketEvents Log;
  Log.Hook(S);
  S.Host = "localhost";
  S.Resolve();
  S.Host = "127.0.0.1";
  S.Port = Peer.Port();
  // A Connect made while a Resolve runs abandons it, so no resolved line ever appears.
  S.Connect(true);
  ASSERT_TRUE(Log.WaitFor("connect"));
  ASSERT_TRUE(icqtest::LetLookupsFinish());
  EXPECT_EQ(Log.Lines, Lines{"connect"});
}

TEST(ClSockLocalAddress, IsAnAddressOfThisMachine) {
  const std::uint32_t A = icq::LocalAddress();
  // Neither the all-ones value nor zero is accepted: zero would let bind succeed on any address.
  ASSERT_NE(A, 0xFFFFFFFFu);
  ASSERT_NE(A, 0u);
  // Only an address of this machine can be bound.
  const int Fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in Local{};
  Local.sin_family = AF_INET;
  // The value goes into s_addr as it is, so bind succeeding also shows it is in network byte
  // order.
  Local.sin_addr.s_addr = A;
  EXPECT_EQ(::bind(Fd, reinterpret_cast<sockaddr*>(&Local), sizeof(Local)), 0);
  ::close(Fd);
}

}  // namespace
