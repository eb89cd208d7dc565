// The server object: opening the store, listening, and handing accepted sockets over.
#include "tools/server/Server.h"

#include <QHostAddress>
#include <QHostInfo>

namespace icq::server {
namespace {

/// Pending connections the kernel keeps for each port.
constexpr int Backlog = 512;

}  // namespace

TServer::TServer(const TServerSettings& Settings) : Settings(Settings) {}

// The explicit resets destroy LoginSide first and SessionSide second, both before any member is
// destroyed, so the listeners, stores and cookie jar they were given are still alive while they
// shut down.
TServer::~TServer() {
  // Connections go before the listeners and the store they use.
  LoginSide.reset();
  SessionSide.reset();
}

bool TServer::Start() {
  // The store is opened before anything else; if it fails, no listener exists yet and LoginPort
  // and SessionPort both report 0.
  Store = std::make_unique<TAccountStore>(Settings.Database, Settings.HashIterations);
  if (!Store->IsOpen()) {
    Why = "cannot open the database " + Settings.Database + ": " + Store->Error();
    return false;
  }
  QHostAddress host;
  if (!host.setAddress(QString::fromStdString(Settings.Host))) {
    // A host name: its first IPv4 address (a blocking lookup, once, at start-up).
    for (const QHostAddress& address : QHostInfo::fromName(QString::fromStdString(Settings.Host)).addresses()) {
      if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        host = address;
        break;
      }
    }
    if (host.isNull()) {
      Why = "cannot resolve " + Settings.Host;
      return false;
    }
  }
  bool isV4 = false;
  // toIPv4Address gives the address in host order and clears isV4 for IPv6, so a literal such as
  // "::1" parses above but is refused here.
  ListenAddress = host.toIPv4Address(&isV4);
  if (!isV4) {
    Why = "cannot listen on " + Settings.Host + ": not an IPv4 address";
    return false;
  }
  LoginListener = std::make_unique<TListener>("login", Settings.AcceptRetry);
  SessionListener = std::make_unique<TListener>("session", Settings.AcceptRetry);
  std::string error;
  if (!LoginListener->Listen(ListenAddress, Settings.Port, Backlog, error)) {
    Why = "cannot listen on " + Settings.Host + ":" + std::to_string(Settings.Port) + ": " + error;
    return false;
  }
  // The session listener always asks for port 0, so the system picks a free port on the same
  // address.
  if (!SessionListener->Listen(ListenAddress, 0, Backlog, error)) {
    Why = "cannot listen on " + Settings.Host + ": " + error;
    return false;
  }
  Messages = std::make_unique<TMessageStore>(*Store, Settings.OfflineLimit);
  ContactLists = std::make_unique<TContactStore>(*Store, Settings.ListLimit);
  SessionSide = std::make_unique<TSessionService>(Cookies, *Store, *Messages, *ContactLists, Settings.MessageLimits);
  SessionSide->KeepMd5Secrets(Settings.Limits.AllowMd5Login);
  SessionSide->SetHashCost(Settings.Limits.HashCost);
  // The lambda reads SessionPort when the login service calls it, so it always gets the port
  // actually bound above.
  LoginSide = std::make_unique<TLoginService>(*Store, Cookies, Settings.Limits,
                                              [this] { return SessionPort(); });
  if (!LoginSide->Prepare()) {
    Why = "cannot forget the MD5 secrets: " + LoginSide->Error();
    return false;
  }
  // A closed connection frees a descriptor: a listener paused for want of one tries again.
  const auto freed = [this] {
    LoginListener->Resume();
    SessionListener->Resume();
  };
  // Both services get the same callback, so a connection closing on either port resumes both
  // listeners.
  LoginSide->Configure(Settings.Connections, freed);
  SessionSide->Configure(Settings.Connections, freed);
  // Accepted sockets are routed only once the services exist and are configured.
  LoginListener->OnAccepted = [this](QTcpSocket* Socket) { LoginSide->Accept(Socket); };
  SessionListener->OnAccepted = [this](QTcpSocket* Socket) { SessionSide->Accept(Socket); };
  return true;
}

std::string TServer::LoginAddress() const {
  return QHostAddress(ListenAddress).toString().toStdString() + ":" + std::to_string(LoginPort());
}

std::uint16_t TServer::LoginPort() const { return LoginListener ? LoginListener->Port() : 0; }

std::uint16_t TServer::SessionPort() const { return SessionListener ? SessionListener->Port() : 0; }

}  // namespace icq::server
