// Records the events of a client socket as lines of text, for order-exact assertions.
#pragma once

#include "net/ClSock.h"

#include <string>
#include <vector>

namespace icqtest {

/// Hooks every event of a TClSock and keeps them in order: "connect", "connect-error",
/// "disconnect", "error <kind> <message>", "resolved <address>", "resolve-error",
/// "receive 0" (an empty read); received bytes are appended to Data.
struct SocketEvents {
  std::vector<std::string> Lines;
  std::string Data;

  void Hook(icq::TClSock& S);
  bool Has(const std::string& Line) const;
  /// Runs the event loop until Line has been recorded.
  bool WaitFor(const std::string& Line);
};

class ScriptedPeer;

/// Hooks Log to S and connects S to Peer, waiting until both ends see the connection
/// (fails the current test otherwise).
void Open(icq::TClSock& S, SocketEvents& Log, ScriptedPeer& Peer);

/// Runs the event loop until every host lookup started so far (abandoned ones included)
/// has finished and its answer has been handed on or dropped.
bool LetLookupsFinish();

/// While it lives, the answers of host lookups are held back: a lookup started meanwhile
/// stays running until `Release` (or the end of the scope) hands its answer on.
class HeldLookups {
 public:
  HeldLookups();
  ~HeldLookups();
  HeldLookups(const HeldLookups&) = delete;
  HeldLookups& operator=(const HeldLookups&) = delete;
  void Release();

 private:
  bool Held = true;
};

}  // namespace icqtest
