// The proxy socket: connection set-up, the SOCKS4 and SOCKS5 negotiations, and event forwarding.
#include "net/ProxySock.h"
#include "net/FireEvent.h"

#include <arpa/inet.h>
#include <cstring>

namespace icq {

namespace {

constexpr std::uint8_t Socks4Version = 4;
constexpr std::uint8_t Socks5Version = 5;
constexpr std::uint8_t SocksConnectCommand = 1;
constexpr std::uint8_t Socks4Granted = 90;
constexpr std::uint8_t Socks4ReplySize = 8;
constexpr std::uint8_t Socks5MethodReplySize = 2;
constexpr std::uint8_t Socks5AuthReplySize = 2;
constexpr std::uint8_t Socks5ConnectReplySize = 10;
constexpr std::uint8_t Socks5NoAuth = 0;
constexpr std::uint8_t Socks5UserPassword = 2;
constexpr std::uint8_t Socks5NoAcceptableMethod = 255;
constexpr std::uint8_t Socks5AuthVersion = 1;
constexpr std::uint8_t Socks5AddressIPv4 = 1;
constexpr std::uint8_t Socks5AddressName = 3;

constexpr const char* Socks4Refused = "SOCKS4 server cannot connect to remote server";
constexpr const char* Socks5NoMethod = "Auth methods are not supported by SOCKS5 server";
constexpr const char* Socks5AuthRefused = "SOCKS5 server cannot authenticate us";
constexpr const char* Socks5ConnectRefused = "SOCKS5 server cannot connect to remote server";

/// inet_addr: the IPv4 address of dotted text in network byte order, all ones for any other text.
std::uint32_t DottedAddress(const std::string& Text) { return ::inet_addr(Text.c_str()); }

void PutPort(std::string& Out, std::uint16_t Port) {
  Out.push_back(static_cast<char>(Port >> 8));
  Out.push_back(static_cast<char>(Port & 0xFF));
}

void PutAddress(std::string& Out, std::uint32_t NetworkOrder) {
  Out.append(reinterpret_cast<const char*>(&NetworkOrder), sizeof NetworkOrder);
}

}  // namespace

TProxySock::TProxySock() : ClientSocket(std::make_unique<TClSock>()) {
  TClSock& inner = *ClientSocket;
  inner.OnReceive = [this](TClSock*, int, const std::uint8_t* Buffer, std::uint32_t Len) {
    HandleReceive(Buffer, Len);
  };
  inner.OnDisconnect = [this](TClSock*) {
    ++Session;
    FireEvent(OnDisconnect, this);
  };
  inner.OnConnectError = [this](TClSock*) {
    ++Session;
    FireEvent(OnConnectError, this);
  };
  inner.OnConnect = [this](TClSock*) { HandleConnect(); };
  inner.OnResolved = [this](TClSock*, const std::string& Address) { HandleResolved(Address); };
  inner.OnResolveError = [this](TClSock*) {
    ++Session;
    FireEvent(OnConnectError, this);
  };
  inner.OnError = [this](TClSock*, std::uint8_t Kind, const std::string& Message) {
    FireEvent(OnError, this, Kind, Message);
  };
  HookSend();
}

TProxySock::~TProxySock() {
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

void TProxySock::Connect() {
  const std::uint32_t start = ++Starts;
  ++Session;
  Refused = false;
  if (ProxyType != ProxySocks4 && ProxyType != ProxySocks5) {
    ClientSocket->Host = Host;
    ClientSocket->Port = Port;
    ClientSocket->Connect(true);
    return;
  }

  std::weak_ptr<char> alive = Life;
  ClientSocket->Disconnect();
  // A handler of that OnDisconnect may have destroyed the socket or started another Connect.
  if (alive.expired() || start != Starts) return;
  UnhookSend();
  ReplyLen = 0;
  const std::string problem = SettingsProblem(ProxyType == ProxySocks5 && ProxyAuth);
  if (!problem.empty()) {
    // A lookup an earlier Connect left running must not carry on with this connection.
    CancelAsyncRequest(ClientSocket->WindowHandle);
    Refuse(problem);
    return;
  }
  if (!ProxyResolve) {
    ClientSocket->Host = Host;
    ClientSocket->Resolve();
  } else {
    ClientSocket->Host = ProxyHost;
    ClientSocket->Port = ProxyPort;
    ClientSocket->Connect(true);
  }
}

void TProxySock::Disconnect() {
  ++Session;
  ClientSocket->Disconnect();
}

void TProxySock::Send(const void* Buffer, std::uint32_t Len) { ClientSocket->Send(Buffer, Len); }

bool TProxySock::Connected() const { return ClientSocket->Connected(); }

std::string TProxySock::SettingsProblem(bool Socks5Auth) const {
  if (ProxyType == ProxySocks4 && ProxyAuth && ProxyUser.size() > MaxSocks4UserId)
    return "SOCKS4 user id (ProxyUser) is longer than 247 bytes";
  if (ProxyType == ProxySocks4 && ProxyResolve && Host.size() > MaxSocks4HostName)
    return "Destination host name (Host) is longer than 255 bytes, the most a SOCKS4A proxy can be sent";
  if (ProxyType == ProxySocks5) {
    if (Socks5Auth && ProxyUser.size() > MaxSocks5Credential)
      return "SOCKS5 user name (ProxyUser) is longer than 255 bytes";
    if (Socks5Auth && ProxyPassword.size() > MaxSocks5Credential)
      return "SOCKS5 password (ProxyPassword) is longer than 255 bytes";
    if (ProxyResolve && Host.size() > MaxSocks5HostName)
      return "Destination host name (Host) is longer than 249 bytes, the most a SOCKS5 proxy can be sent";
  }
  return {};
}

void TProxySock::HandleResolved(const std::string& Address) {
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
      ReplyLen = 0;
      Refused = false;
      SendSocks4Request();
      break;
    case ProxySocks5: {
      ReplyLen = 0;
      Refused = false;
      Socks5Step = 0;
      const std::uint8_t greeting[3] = {Socks5Version, 1, ProxyAuth ? Socks5UserPassword : Socks5NoAuth};
      SendRequest(greeting, sizeof greeting);
      break;
    }
    default:
      // Any other kind connects directly and is never reported open.
      break;
  }
}

bool TProxySock::SendRequest(const void* Buffer, std::uint32_t Len) {
  std::weak_ptr<char> alive = Life;
  const std::uint32_t session = Session;
  ClientSocket->Send(Buffer, Len);
  return !alive.expired() && session == Session;
}

bool TProxySock::SendSocks4Request() {
  const std::string problem = SettingsProblem(false);
  if (!problem.empty()) {
    RefuseNegotiation(problem);
    return false;
  }
  std::string request;
  request.push_back(static_cast<char>(Socks4Version));
  request.push_back(static_cast<char>(SocksConnectCommand));
  PutPort(request, Port);
  // A name the proxy is to resolve goes out the SOCKS4A way: the address 0.0.0.1, and the
  // name after the user id.
  const bool sendName = ProxyResolve && !TClSock::IsNumericAddress(Host);
  PutAddress(request, sendName ? htonl(Socks4aNameAddress) : DottedAddress(Host));
  if (ProxyAuth) request += ProxyUser;
  request.push_back('\0');
  if (sendName) {
    request += Host;
    request.push_back('\0');
  }
  return SendRequest(request.data(), static_cast<std::uint32_t>(request.size()));
}

bool TProxySock::SendSocks5Auth() {
  // The proxy chose user name and password: it is sent even when ProxyAuth is off.
  const std::string problem = SettingsProblem(true);
  if (!problem.empty()) {
    RefuseNegotiation(problem);
    return false;
  }
  std::uint16_t n = 0;
  Reply[n++] = Socks5AuthVersion;
  Reply[n++] = static_cast<std::uint8_t>(ProxyUser.size());
  std::memcpy(Reply + n, ProxyUser.data(), ProxyUser.size());
  n = static_cast<std::uint16_t>(n + ProxyUser.size());
  Reply[n++] = static_cast<std::uint8_t>(ProxyPassword.size());
  std::memcpy(Reply + n, ProxyPassword.data(), ProxyPassword.size());
  n = static_cast<std::uint16_t>(n + ProxyPassword.size());
  return SendRequest(Reply, n);
}

bool TProxySock::SendSocks5Connect() {
  const std::string problem = SettingsProblem(false);
  if (!problem.empty()) {
    RefuseNegotiation(problem);
    return false;
  }
  std::string request;
  request.push_back(static_cast<char>(Socks5Version));
  request.push_back(static_cast<char>(SocksConnectCommand));
  request.push_back('\0');
  if (ProxyResolve) {
    request.push_back(static_cast<char>(Socks5AddressName));
    request.push_back(static_cast<char>(Host.size()));
    request += Host;
  } else {
    request.push_back(static_cast<char>(Socks5AddressIPv4));
    PutAddress(request, DottedAddress(Host));
  }
  PutPort(request, Port);
  return SendRequest(request.data(), static_cast<std::uint32_t>(request.size()));
}

void TProxySock::HandleReceive(const std::uint8_t* Buffer, std::uint32_t Len) {
  if (Len == 0) return;
  if (ProxyType == ProxySocks4)
    CollectSocks4(Buffer, Len);
  else if (ProxyType == ProxySocks5)
    RunSocks5(Buffer, Len);
  else
    DataReceived(Buffer, Len);
}

void TProxySock::CollectSocks4(const std::uint8_t* Buffer, std::uint32_t Len) {
  if (Refused) return;
  for (std::uint32_t i = 0; i < Len; ++i) {
    if (ReplyLen >= ProxyReplyCapacity) ReplyLen = 0;  // only if the field was set from outside
    Reply[ReplyLen++] = Buffer[i];
    if (ReplyLen < Socks4ReplySize) continue;
    ProxyType = ProxyNone;
    ReplyLen = 0;
    if (Reply[1] != Socks4Granted) {
      Refuse(Socks4Refused);
      return;
    }
    HookSend();
    Granted(Buffer + i + 1, Len - i - 1);
    return;
  }
}

void TProxySock::RunSocks5(const std::uint8_t* Buffer, std::uint32_t Len) {
  for (std::uint32_t i = 0; i < Len; ++i) {
    // After a refusal the proxy's further bytes are dropped, and Reply is never overrun.
    if (Refused || ReplyLen >= ProxyReplyCapacity) return;
    Reply[ReplyLen++] = Buffer[i];
    switch (Socks5Step) {
      case 0:
        if (ReplyLen != Socks5MethodReplySize) break;
        if (Reply[1] == Socks5NoAcceptableMethod) {
          RefuseNegotiation(Socks5NoMethod);
          return;
        }
        ReplyLen = 0;
        if (Reply[1] == Socks5UserPassword) {
          if (!SendSocks5Auth()) return;
          Socks5Step = 1;
        } else {
          Socks5Step = 2;
          if (!SendSocks5Connect()) return;
        }
        break;
      case 1:
        if (ReplyLen != Socks5AuthReplySize) break;
        if (Reply[1] != 0) {
          RefuseNegotiation(Socks5AuthRefused);
          return;
        }
        ReplyLen = 0;
        Socks5Step = 2;
        if (!SendSocks5Connect()) return;
        break;
      case 2:
        if (ReplyLen != Socks5ConnectReplySize) break;
        if (Reply[0] != Socks5Version || Reply[1] != 0) {
          RefuseNegotiation(Socks5ConnectRefused);
          return;
        }
        ReplyLen = 0;
        ProxyType = ProxyNone;
        HookSend();
        Granted(Buffer + i + 1, Len - i - 1);
        return;
      default:
        // Only collected.
        break;
    }
  }
}

void TProxySock::Granted(const std::uint8_t* Rest, std::uint32_t RestLen) {
  std::weak_ptr<char> alive = Life;
  const std::uint32_t session = Session;
  FireEvent(OnConnect, this);
  if (alive.expired() || session != Session) return;
  if (RestLen > 0) DataReceived(Rest, RestLen);
}

void TProxySock::RefuseNegotiation(const std::string& Message) {
  Refused = true;
  Refuse(Message);
}

void TProxySock::Refuse(const std::string& Message) {
  std::weak_ptr<char> alive = Life;
  FireEvent(OnError, this, ProxyErrorKind, Message);
  if (alive.expired()) return;
  FireEvent(OnConnectError, this);
}

}  // namespace icq
