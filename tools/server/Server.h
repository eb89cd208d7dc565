// caldrin-server in one object: the account store, the login service and the logged-in
// service on their two listening ports.
#pragma once

#include "tools/server/AccountStore.h"
#include "tools/server/ContactStore.h"
#include "tools/server/Cookies.h"
#include "tools/server/Listener.h"
#include "tools/server/LoginService.h"
#include "tools/server/MessageStore.h"
#include "tools/server/SessionService.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace icq::server {

struct TServerSettings {
  /// Address of the login service; port 0 picks a free port. The logged-in service listens
  /// on the same host, on a free port.
  std::string Host = "127.0.0.1";
  std::uint16_t Port = 5190;
  /// SQLite database path, or ":memory:".
  std::string Database = ":memory:";
  int HashIterations = TAccountStore::DefaultIterations;
  TLoginLimits Limits;
  TMessageLimits MessageLimits;
  /// Offline messages kept for one account at most.
  std::size_t OfflineLimit = TMessageStore::DefaultLimit;
  /// Entries of one server-stored list, and authorization requests waiting for one
  /// account, at most.
  std::size_t ListLimit = TContactStore::DefaultLimit;
  /// What each connection may cost, on both ports.
  TConnectionLimits Connections;
  /// Out of file descriptors: how long the listeners wait before trying again when no
  /// connection closes meanwhile.
  std::chrono::milliseconds AcceptRetry = std::chrono::seconds(1);
};

/// The whole server on the calling thread's event loop. Start it, then run the loop.
class TServer {
 public:
  explicit TServer(const TServerSettings& Settings);
  ~TServer();
  TServer(const TServer&) = delete;
  TServer& operator=(const TServer&) = delete;

  /// Opens the database and starts listening; false with Error() set when either fails.
  bool Start();
  const std::string& Error() const { return Why; }
  /// "HOST:PORT" of the login service once started.
  std::string LoginAddress() const;
  std::uint16_t LoginPort() const;
  std::uint16_t SessionPort() const;
  TLoginService& Login() { return *LoginSide; }
  TSessionService& Session() { return *SessionSide; }
  /// The cookies of the logged-in service, and the contact lists (once started).
  TCookieJar& CookieJar() { return Cookies; }
  TContactStore& Contacts() { return *ContactLists; }

 private:
  TServerSettings Settings;
  std::string Why;
  std::unique_ptr<TAccountStore> Store;
  std::unique_ptr<TMessageStore> Messages;
  std::unique_ptr<TContactStore> ContactLists;
  TCookieJar Cookies;
  std::unique_ptr<TListener> LoginListener;
  std::unique_ptr<TListener> SessionListener;
  /// The address both services listen on (IPv4, host order).
  std::uint32_t ListenAddress = 0;
  std::unique_ptr<TLoginService> LoginSide;
  std::unique_ptr<TSessionService> SessionSide;
};

}  // namespace icq::server
