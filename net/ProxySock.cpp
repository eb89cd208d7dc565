// The proxy socket: connection set-up, driving the SOCKS negotiation, and event forwarding.
#include "net/ProxySock.h"
#include "net/detail/FireEvent.h"

namespace icq {

using detail::Fire;
using detail::FireEvent;
using TResult = TSocksNegotiation::TResult;

// The inner socket's failures and disconnects are passed on unchanged. Connect, receive and
// resolve go through handlers that check ProxyType, so the SOCKS negotiation can sit in between.
TProxySock::TProxySock() : ClientSocket(std::make_unique<TClSock>()) {
  TClSock& inner = *ClientSocket;
  inner.OnReceive = [this](TClSock*, int, const std::uint8_t* Buffer, std::uint32_t Len) {
    HandleReceive(Buffer, Len);
  };
  inner.OnDisconnect = [this](TClSock*) { FireEvent(OnDisconnect, this); };
  inner.OnConnectError = [this](TClSock*) { FireEvent(OnConnectError, this); };
  inner.OnConnect = [this](TClSock*) { HandleConnect(); };
  inner.OnResolved = [this](TClSock*, const std::string& Address) { HandleResolved(Address); };
  inner.OnResolveError = [this](TClSock*) { FireEvent(OnConnectError, this); };
  inner.OnError = [this](TClSock* Sender, std::uint8_t Kind, const std::string& Message) {
    // SystemError is copied before OnError fires, so a handler sees this failure's code.
    SystemError = Sender->LastSystemError();
    FireEvent(OnError, this, Kind, Message);
  };
  // Hooked from the start: every byte of a direct connection's sends reaches OnPacketLog.
  HookSend();
}

TProxySock::~TProxySock() {
  // Both guards end first, so a Fire or SendRequest still on the stack sees this object as gone.
  // The inner handlers are then cleared so that nothing the inner socket does while being
  // destroyed reaches this object.
  Life.End();
  Attempt.End();
  TClSock& inner = *ClientSocket;
  inner.OnReceive = nullptr;
  inner.OnDisconnect = nullptr;
  inner.OnConnectError = nullptr;
  inner.OnSend = nullptr;
  inner.OnConnect = nullptr;
  inner.OnResolved = nullptr;
  inner.OnResolveError = nullptr;
  inner.OnError = nullptr;
  ClientSocket.reset();
}

void TProxySock::HookSend() {
  ClientSocket->OnSend = [this](TClSock*, const std::uint8_t* Buffer, std::uint32_t Len) {
    FireEvent(OnPacketLog, this, Buffer, Len, false);
  };
}

void TProxySock::UnhookSend() { ClientSocket->OnSend = nullptr; }

void TProxySock::DataReceived(const std::uint8_t* Buffer, std::uint32_t Len) {
  FireEvent(OnReceive, this, ClientSocket->SocketHandle, Buffer, Len);
}

bool TProxySock::StillCurrent(const TLifeGuard::TWatch& Watch) const {
  // The watch expires with the socket and with every later Connect.
  return Watch.Alive() && ClientSocket->Connected();
}

void TProxySock::Connect() {
  // Renewing ends every watch of an earlier attempt, so its SendRequest or Granted stops once its
  // call returns.
  Attempt.Renew();
  const auto attempt = Attempt.Watch();
  Socks = TSocksNegotiation();
  // Any kind other than 1 and 2 connects straight to Host:Port, and Connect(true) drops queued
  // bytes.
  if (ProxyType != ProxySocks4 && ProxyType != ProxySocks5) {
    ClientSocket->Host = Host;
    ClientSocket->Port = Port;
    ClientSocket->Connect(true);
    return;
  }

  ClientSocket->Disconnect();
  // A handler of that OnDisconnect may have destroyed the socket or started another Connect.
  if (!attempt.Alive()) return;
  // Negotiation bytes are kept out of OnPacketLog; Act hooks sending again once access is granted.
  UnhookSend();
  const std::string problem =
      TSocksNegotiation::SettingsProblem(ProxySettings(), Host, ProxyType == ProxySocks5 && ProxyAuth);
  if (!problem.empty()) {
    Refuse(problem);
    return;
  }
  // Without ProxyResolve the name is looked up here first, and HandleResolved then puts the dotted
  // address into Host and connects to the proxy. Otherwise the proxy is reached at once and the
  // name goes into the negotiation.
  if (!ProxyResolve) {
    ClientSocket->Host = Host;
    ClientSocket->Resolve();
  } else {
    ClientSocket->Host = ProxyHost;
    ClientSocket->Port = ProxyPort;
    ClientSocket->Connect(true);
  }
}

void TProxySock::Disconnect() { ClientSocket->Disconnect(); }

void TProxySock::Send(const void* Buffer, std::uint32_t Len) { ClientSocket->Send(Buffer, Len); }

bool TProxySock::Connected() const { return ClientSocket->Connected(); }

void TProxySock::HandleResolved(const std::string& Address) {
  // A resolve result acts only while a proxy kind is set.
  if (ProxyType == ProxyNone) return;
  Host = Address;
  ClientSocket->Host = ProxyHost;
  ClientSocket->Port = ProxyPort;
  ClientSocket->Connect(true);
}

void TProxySock::HandleConnect() {
  switch (ProxyType) {
    case ProxyNone:
      FireEvent(OnConnect, this);
      break;
    case ProxySocks4:
    case ProxySocks5:
      // Start's first step is acted on like a reply, with no leftover bytes.
      Act(Socks.Start(ProxySettings(), Host, Port), nullptr, 0);
      break;
    default:
      // Any other kind connects directly and is never reported open.
      break;
  }
}

void TProxySock::HandleReceive(const std::uint8_t* Buffer, std::uint32_t Len) {
  if (Len == 0) return;
  // Granted resets ProxyType to ProxyNone, so from then on received bytes go to OnReceive instead
  // of the negotiation.
  if (ProxyType == ProxySocks4 || ProxyType == ProxySocks5)
    Negotiate(Buffer, Len);
  else
    DataReceived(Buffer, Len);
}

void TProxySock::Negotiate(const std::uint8_t* Buffer, std::uint32_t Len) {
  // Feed reports in used how many bytes it took. If one read carries the proxy's reply and the
  // destination's first bytes, Feed returns Granted after the reply and Act hands the rest to
  // Granted.
  while (Len > 0) {
    std::uint32_t used = 0;
    const TResult result = Socks.Feed(Buffer, Len, used);
    Buffer += used;
    Len -= used;
    if (!Act(result, Buffer, Len)) return;
  }
}

bool TProxySock::Act(TResult Result, const std::uint8_t* Rest, std::uint32_t RestLen) {
  switch (Result) {
    // True keeps Negotiate feeding; false ends it.
    case TResult::NeedMore:
      return true;
    case TResult::Send:
      return SendRequest(Socks.Request());
    case TResult::Granted:
      // ProxyType is cleared before OnConnect, so receives raised from its handler already bypass
      // the negotiation.
      ProxyType = ProxyNone;
      HookSend();
      Granted(Rest, RestLen);
      return false;
    case TResult::Refused:
      // After a SOCKS4 reply the connection carries the destination's bytes, refused or
      // not; after a SOCKS5 refusal what the proxy still sends is dropped.
      if (Socks.ProxyDone()) ProxyType = ProxyNone;
      Refuse(Socks.Message());
      return false;
  }
  return false;
}

bool TProxySock::SendRequest(const std::string& Request) {
  const auto attempt = Attempt.Watch();
  // A copy: a handler of an event raised while sending may start another negotiation.
  const std::string bytes = Request;
  ClientSocket->Send(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  // False when the socket was destroyed, another Connect began or the send closed the connection;
  // this stops the Negotiate loop.
  return StillCurrent(attempt);
}

void TProxySock::Granted(const std::uint8_t* Rest, std::uint32_t RestLen) {
  const auto attempt = Attempt.Watch();
  // Leftover bytes follow only if OnConnect's handler kept this socket, kept this attempt and left
  // the connection open.
  if (!Fire(Life, OnConnect, this) || !StillCurrent(attempt)) return;
  if (RestLen > 0) DataReceived(Rest, RestLen);
}

void TProxySock::Refuse(const std::string& Message) {
  // A refusal or a settings problem has no system cause. OnConnectError follows only if the
  // OnError handler left this object alive.
  SystemError = 0;
  if (!Fire(Life, OnError, this, ProxyErrorKind, Message)) return;
  FireEvent(OnConnectError, this);
}

}  // namespace icq
