// The client socket over loopback: closing, disconnecting, and destruction from inside
// its own events or while work is still under way.
#include "net/ClSock.h"

#include "tests/support/EventLoop.h"
#include "tests/support/ScriptedPeer.h"
#include "tests/support/SocketEvents.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using icq::TClSock;
using icqtest::ScriptedPeer;
using icqtest::SocketEvents;
using icqtest::Open;
using icqtest::WaitUntil;
using Lines = std::vector<std::string>;


TEST(ClSockClose, PeerCloseDeliversTheDataThenDisconnects) {
  ScriptedPeer Peer;
  TClSock S;
  SocketEvents Log;
  Open(S, Log, Peer);
  Peer.Send("last words");
  // Data sent before the close reaches OnReceive before the disconnect event.
  Peer.Close();
  ASSERT_TRUE(Log.WaitFor("disconnect"));
  EXPECT_EQ(Log.Data, "last words");
  EXPECT_EQ(Log.Lines, (Lines{"connect", "disconnect"}));
  EXPECT_FALSE(S.Connected());
}

TEST(ClSockClose, PeerResetDisconnectsWithoutError) {
  ScriptedPeer Peer;
  TClSock S;
  SocketEvents Log;
  Open(S, Log, Peer);
  // A reset by the peer ends in a disconnect with no error line.
  Peer.Reset();
  ASSERT_TRUE(Log.WaitFor("disconnect"));
  EXPECT_EQ(Log.Lines, (Lines{"connect", "disconnect"}));
}

TEST(ClSockClose, SecondDisconnectRaisesNothing) {
  ScriptedPeer Peer;
  TClSock S;
  SocketEvents Log;
  Open(S, Log, Peer);
  S.Disconnect();
  // The second Disconnect logs nothing; pending events run afterwards so that a late event would
  // still show.
  S.Disconnect();
  EXPECT_EQ(Log.Lines, (Lines{"connect", "disconnect"}));
  EXPECT_TRUE(Peer.WaitPeerClosed());
  icqtest::ProcessPendingEvents();
  EXPECT_EQ(Log.Lines, (Lines{"connect", "disconnect"}));
}

TEST(ClSockClose, DisconnectBeforeTheConnectCompletes) {
  ScriptedPeer Peer;
  TClSock S;
  SocketEvents Log;
  Log.Hook(S);
  S.Host = "127.0.0.1";
  S.Port = Peer.Port();
  S.Connect(true);
  // Disconnect is logged at once even though the connection may still be completing; the peer
  // still accepts it and then sees it closed.
  S.Disconnect();
  EXPECT_EQ(Log.Lines, Lines{"disconnect"});
  ASSERT_TRUE(Peer.WaitAccepted());
  ASSERT_TRUE(Peer.WaitPeerClosed());
  icqtest::ProcessPendingEvents();
  EXPECT_EQ(Log.Lines, Lines{"disconnect"});  // the stale connect notification is dropped
}

// A lookup held until the test lets it answer: after Disconnect its answer is dropped.
TEST(ClSockClose, DisconnectAbandonsARunningLookup) {
  // The same abandonment is checked for a resolve-only lookup and for a lookup that would connect.
  for (const bool ResolveOnly : {false, true}) {
    SCOPED_TRACE(ResolveOnly ? "Resolve" : "Connect");
    ScriptedPeer Peer;
    TClSock S;
    SocketEvents Log;
    Log.Hook(S);
    S.Host = "localhost";
    S.Port = Peer.Port();
    icqtest::HeldLookups Held;
    if (ResolveOnly)
      S.Resolve();
    else
      S.Connect(true);
    S.Disconnect();
    // The lookup is released only after Disconnect, so its answer arrives once the socket has
    // given it up.
    Held.Release();
    ASSERT_TRUE(icqtest::LetLookupsFinish());
    // The 200 ms wait gives a stale answer time to connect; no connection may be accepted.
    EXPECT_FALSE(Peer.WaitAccepted(1, std::chrono::milliseconds(200)));
    // Not even a disconnect line: no connection was open when Disconnect was called.
    EXPECT_TRUE(Log.Lines.empty());
    EXPECT_FALSE(S.Connected());
  }
}

TEST(ClSockClose, DisconnectDuringALookupClosesTheOldSocketAndDropsTheLookup) {
  ScriptedPeer First, Second;
  TClSock S;
  SocketEvents Log;
  Open(S, Log, First);
  icqtest::HeldLookups Held;
  S.Host = "localhost";
  S.Port = Second.Port();
  S.Connect(true);
  S.Disconnect();
  // Disconnect closes the first connection and logs it once; the lookup held for the second port
  // is dropped.
  EXPECT_EQ(Log.Lines, (Lines{"connect", "disconnect"}));
  Held.Release();
  ASSERT_TRUE(icqtest::LetLookupsFinish());
  EXPECT_TRUE(First.WaitPeerClosed());
  EXPECT_EQ(Second.Connections(), 0u);
  EXPECT_EQ(Log.Lines, (Lines{"connect", "disconnect"}));
}

TEST(ClSockClose, PeerClosingTheOldSocketLeavesTheNewLookupRunning) {
  ScriptedPeer First, Second;
  TClSock S;
  SocketEvents Log;
  Open(S, Log, First);
  icqtest::HeldLookups Held;
  S.Host = "localhost";
  S.Port = Second.Port();
  S.Connect(true);
  // The peer closing the old connection logs a disconnect but leaves the held lookup running; once
  // it is released the socket connects to the second peer.
  First.Close();
  ASSERT_TRUE(Log.WaitFor("disconnect"));
  Held.Release();
  ASSERT_TRUE(Second.WaitAccepted());
  ASSERT_TRUE(WaitUntil([&] { return Log.Lines.size() == 3; }));
  EXPECT_EQ(Log.Lines, (Lines{"connect", "disconnect", "connect"}));
}

// Ways of ending a connection, each with the event in which the owner destroys the socket.
struct DestroyCase {
  const char* Name;
  const char* Event;  // "disconnect", "connect-error" or "error"
  // Sets the host, port and any handler, then calls Connect.
  void (*Start)(TClSock& S, ScriptedPeer& Peer);
};

void PeerCloses(TClSock& S, ScriptedPeer& Peer) {
  S.Host = "127.0.0.1";
  S.Port = Peer.Port();
  // The peer closes each connection as soon as it is accepted, so the socket sees the close right
  // after its connect.
  Peer.OnAccept = [](ScriptedPeer& P, std::size_t Index) { P.Close(Index); };
  S.Connect(true);
}
void Refused(TClSock& S, ScriptedPeer&) {
  S.Host = "127.0.0.1";
  S.Port = icqtest::RefusedPort();
  S.Connect(true);
}
void Unresolvable(TClSock& S, ScriptedPeer&) {
  S.Host = "no-such-host.invalid";
  S.Connect(true);
}
void CannotStartLookup(TClSock& S, ScriptedPeer&) {
  S.Host = "";
  S.Connect(true);
}
void OwnerDisconnects(TClSock& S, ScriptedPeer& Peer) {
  S.Host = "127.0.0.1";
  S.Port = Peer.Port();
  // This replaces the log's connect handler, so the owner ends the connection from inside the
  // connect event.
  S.OnConnect = [](TClSock* Sender) { Sender->Disconnect(); };
  S.Connect(true);
}

class ClSockDestroyInEvent : public ::testing::TestWithParam<DestroyCase> {};

TEST_P(ClSockDestroyInEvent, NothingIsTouchedAfterTheFree) {
  const DestroyCase& C = GetParam();
  ScriptedPeer Peer;
  auto S = std::make_unique<TClSock>();
  SocketEvents Log;
  Log.Hook(*S);
  bool Destroyed = false;
  // Frees the socket from inside the chosen event; pending events are run afterwards so any later
  // event for the freed socket would run too.
  auto Destroy = [&](TClSock* Sender) {
    EXPECT_EQ(Sender, S.get());
    S.reset();
    Destroyed = true;
  };
  const std::string Event = C.Event;
  // Only the handler of the chosen event is replaced; the others still log.
  if (Event == "disconnect") S->OnDisconnect = Destroy;
  if (Event == "connect-error") S->OnConnectError = Destroy;
  if (Event == "error") S->OnError = [&](TClSock* Sender, std::uint8_t, const std::string&) { Destroy(Sender); };
  C.Start(*S, Peer);
  ASSERT_TRUE(WaitUntil([&] { return Destroyed; }));
  icqtest::ProcessPendingEvents();
  // The socket must be gone, freed by the handler.
  EXPECT_FALSE(S);
}

INSTANTIATE_TEST_SUITE_P(Cases, ClSockDestroyInEvent,
                         ::testing::Values(DestroyCase{"PeerCloses", "disconnect", PeerCloses},
                                           DestroyCase{"OwnerDisconnects", "disconnect", OwnerDisconnects},
                                           DestroyCase{"Refused", "connect-error", Refused},
                                           DestroyCase{"Unresolvable", "connect-error", Unresolvable},
                                           DestroyCase{"CannotStartLookup", "connect-error", CannotStartLookup},
                                           DestroyCase{"ErrorOfRefused", "error", Refused},
                                           DestroyCase{"ErrorOfUnresolvable", "error", Unresolvable},
                                           DestroyCase{"ErrorOfCannotStartLookup", "error", CannotStartLookup}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(ClSockDestroy, WhileItsLookupRuns) {
  ScriptedPeer Peer;
  SocketEvents Log;
  {
    TClSock S;
    Log.Hook(S);
    S.Host = "localhost";
    S.Port = Peer.Port();
    S.Connect(true);
  }
  // Once every lookup finishes, the socket destroyed while its lookup ran has logged nothing and
  // made no connection.
  ASSERT_TRUE(icqtest::LetLookupsFinish());
  EXPECT_TRUE(Log.Lines.empty());
  EXPECT_EQ(Peer.Connections(), 0u);
}

TEST(ClSockDestroy, WhileItsResolveRuns) {
  SocketEvents Log;
  {
    TClSock S;
    Log.Hook(S);
    S.Host = "localhost";
    S.Resolve();
  }
  ASSERT_TRUE(icqtest::LetLookupsFinish());
  EXPECT_TRUE(Log.Lines.empty());
}

TEST(ClSockDestroy, WhileItsConnectRuns) {
  ScriptedPeer Peer;
  SocketEvents Log;
  {
    TClSock S;
    Log.Hook(S);
    S.Host = "127.0.0.1";
    S.Port = Peer.Port();
    S.Connect(true);
    const char Hello[] = "hello";
    // Bytes queued before the connect completes must never reach the peer once the socket is
    // destroyed.
    S.Send(Hello, 5);
  }
  // Whether or not the peer saw the connection, it sees it closed and gets no data.
  if (WaitUntil([&] { return Peer.Connections() > 0; }, std::chrono::milliseconds(500))) {
    ASSERT_TRUE(Peer.WaitPeerClosed());
  }
  icqtest::ProcessPendingEvents();
  EXPECT_TRUE(Log.Lines.empty());
  EXPECT_EQ(Peer.Received(), "");
}

TEST(ClSockDestroy, InsideOnReceiveWithTheCloseStillToCome) {
  ScriptedPeer Peer;
  SocketEvents Log;
  auto S = std::make_unique<TClSock>();
  Open(*S, Log, Peer);
  // The handler frees the socket on its first call while the peer's close is still to come; that
  // close must raise nothing.
  S->OnReceive = [&](TClSock*, int, const std::uint8_t* B, std::uint32_t N) {
    Log.Data.append(reinterpret_cast<const char*>(B), N);
    S.reset();
  };
  Peer.Send("data");
  Peer.Close();
  ASSERT_TRUE(WaitUntil([&] { return !S; }));
  icqtest::ProcessPendingEvents();
  EXPECT_EQ(Log.Data, "data");
  // Only connect is logged: the close that arrives after the free raises no disconnect.
  EXPECT_EQ(Log.Lines, Lines{"connect"});
}

}  // namespace
