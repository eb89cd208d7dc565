// The server object: opening the store, listening, and handing accepted sockets over.
#include "tools/server/Server.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QTcpServer>
#include <QTcpSocket>

namespace icq::server {
namespace {

/// Pending connections the kernel keeps for each port.
constexpr int Backlog = 512;

void AcceptAll(QTcpServer& Listener, const std::function<void(QTcpSocket*)>& Take) {
  while (QTcpSocket* socket = Listener.nextPendingConnection()) Take(socket);
}

}  // namespace

TServer::TServer(const TServerSettings& Settings) : Settings(Settings) {}

TServer::~TServer() {
  // Connections go before the listeners and the store they use.
  LoginSide.reset();
  SessionSide.reset();
}

bool TServer::Start() {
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
  LoginListener = std::make_unique<QTcpServer>();
  SessionListener = std::make_unique<QTcpServer>();
  LoginListener->setMaxPendingConnections(Backlog);
  SessionListener->setMaxPendingConnections(Backlog);
  LoginListener->setListenBacklogSize(Backlog);
  SessionListener->setListenBacklogSize(Backlog);
  if (!LoginListener->listen(host, Settings.Port)) {
    Why = "cannot listen on " + Settings.Host + ":" + std::to_string(Settings.Port) + ": " +
          LoginListener->errorString().toStdString();
    return false;
  }
  if (!SessionListener->listen(host, 0)) {
    Why = "cannot listen on " + Settings.Host + ": " + SessionListener->errorString().toStdString();
    return false;
  }
  Messages = std::make_unique<TMessageStore>(*Store, Settings.OfflineLimit);
  ContactLists = std::make_unique<TContactStore>(*Store, Settings.ListLimit);
  SessionSide = std::make_unique<TSessionService>(Cookies, *Store, *Messages, *ContactLists, Settings.MessageLimits);
  SessionSide->KeepMd5Secrets(Settings.Limits.AllowMd5Login);
  LoginSide = std::make_unique<TLoginService>(*Store, Cookies, Settings.Limits,
                                              [this] { return SessionPort(); });
  if (!LoginSide->Prepare()) {
    Why = "cannot forget the MD5 secrets: " + LoginSide->Error();
    return false;
  }
  QObject::connect(LoginListener.get(), &QTcpServer::newConnection, LoginListener.get(),
                   [this] { AcceptAll(*LoginListener, [this](QTcpSocket* s) { LoginSide->Accept(s); }); });
  QObject::connect(SessionListener.get(), &QTcpServer::newConnection, SessionListener.get(),
                   [this] { AcceptAll(*SessionListener, [this](QTcpSocket* s) { SessionSide->Accept(s); }); });
  return true;
}

std::string TServer::LoginAddress() const {
  return LoginListener->serverAddress().toString().toStdString() + ":" + std::to_string(LoginPort());
}

std::uint16_t TServer::LoginPort() const { return LoginListener ? LoginListener->serverPort() : 0; }

std::uint16_t TServer::SessionPort() const { return SessionListener ? SessionListener->serverPort() : 0; }

}  // namespace icq::server
