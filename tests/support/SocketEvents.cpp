// Event recorder of the client-socket tests.
#include "tests/support/SocketEvents.h"

#include "net/detail/Runtime.h"

#include "tests/support/EventLoop.h"
#include "tests/support/ScriptedPeer.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace icqtest {

void SocketEvents::Hook(icq::TClSock& S) {
  using icq::TClSock;
  // Every callback captures this, so the recorder must outlive any event S can still raise.
  S.OnConnect = [this](TClSock*) { Lines.push_back("connect"); };
  S.OnConnectError = [this](TClSock*) { Lines.push_back("connect-error"); };
  S.OnDisconnect = [this](TClSock*) { Lines.push_back("disconnect"); };
  S.OnError = [this](TClSock*, std::uint8_t Kind, const std::string& M) {
    Lines.push_back("error " + std::to_string(Kind) + " " + M);
  };
  S.OnReceive = [this](TClSock*, int, const std::uint8_t* B, std::uint32_t N) {
    // Only empty reads add a line. Bytes go to Data alone, so the lines do not depend on how the
    // stream was split into reads.
    if (N == 0) Lines.push_back("receive 0");
    Data.append(reinterpret_cast<const char*>(B), N);
  };
  S.OnResolved = [this](TClSock*, const std::string& A) { Lines.push_back("resolved " + A); };
  S.OnResolveError = [this](TClSock*) { Lines.push_back("resolve-error"); };
}

bool SocketEvents::Has(const std::string& Line) const {
  return std::find(Lines.begin(), Lines.end(), Line) != Lines.end();
}

bool SocketEvents::WaitFor(const std::string& Line) {
  // The time-out is WaitUntil's default of five seconds.
  return WaitUntil([&] { return Has(Line); });
}

bool LetLookupsFinish() {
  // Done is taken before the final pass, which delivers the answers posted as the last lookups
  // finished.
  const bool Done = WaitUntil([] { return icq::PendingLookups() == 0; });
  ProcessPendingEvents();
  return Done;
}

HeldLookups::HeldLookups() { icq::HoldLookupAnswers(true); }

HeldLookups::~HeldLookups() { Release(); }

void HeldLookups::Release() {
  // The flag makes Release run once, so the destructor does nothing after an explicit Release.
  if (!Held) return;
  Held = false;
  icq::HoldLookupAnswers(false);
}

void Open(icq::TClSock& S, SocketEvents& Log, ScriptedPeer& Peer) {
  Log.Hook(S);
  S.Host = "127.0.0.1";
  S.Port = Peer.Port();
  S.Connect(true);
  // The socket's own connect event is awaited first, then the peer's accept. A failing ASSERT
  // returns from Open at once.
  ASSERT_TRUE(Log.WaitFor("connect"));
  ASSERT_TRUE(Peer.WaitAccepted());
}

}  // namespace icqtest
