// The frames that open a connection: the greeting and its answer, the login reply with its
// redirection to the logged-in server, and the close frame from the server.
#include "client/Client.h"
#include "icqworks/SignOnRequests.h"
#include "icqworks/TextHelpers.h"

namespace icq {

namespace {

constexpr std::uint8_t GreetingChannel = 1;
constexpr std::uint8_t SnacChannel = 2;
constexpr std::uint8_t CloseChannel = 4;
constexpr std::uint16_t GreetingLength = 4;

constexpr std::uint16_t TlvUin = 0x0001;
constexpr std::uint16_t TlvBadPassword = 0x0004;
constexpr std::uint16_t TlvAddress = 0x0005;
constexpr std::uint16_t TlvCookie = 0x0006;
constexpr std::uint16_t TlvTooOften = 0x0008;

constexpr const char* MalformedLogin = "Received malformed login packet";

/// Reads one whole TLV; false when the data ends before its header or its value.
bool ReadWholeTLV(TPacketBuffer& Buf, std::uint16_t& Type, std::string& Value) {
  if (PktRemaining(Buf) < 4) return false;
  Type = static_cast<std::uint16_t>(PktGetBE(Buf, 2));
  const auto length = static_cast<std::uint16_t>(PktGetBE(Buf, 2));
  if (length > PktRemaining(Buf)) return false;
  Value = PktGetStr(Buf, length);
  return Value.size() == length;
}

}  // namespace

void TICQClient::HandleFlap(const TFlapHeader& Header, const std::uint8_t* Body) {
  const TFlapHeader header = Header;
  switch (header.Channel) {
    case GreetingChannel:
      HandleGreeting(header);
      break;
    case SnacChannel:
      HandleSnac(header, Body);
      break;
    case CloseChannel:
      HandleCloseFrame(header, Body);
      break;
    default:
      break;
  }
}

void TICQClient::GiveUp(const std::string& Message) {
  const auto alive = Life.Watch();
  if (!Report(ProtocolErrorKind, Message)) return;
  HandleConnectError(nullptr);
  if (!alive.Alive()) return;
  Socket->Disconnect();
}

void TICQClient::HandleGreeting(const TFlapHeader& Header) {
  RateRequested = false;  // a greeting opens a connection
  if (Header.Length != GreetingLength) {
    FirstLogin = false;
    return;
  }
  TPacketBuffer Buf;
  if (Registering) {
    // Both frames are built before anything is sent: a password that cannot go out
    // leaves the server with nothing at all.
    std::uint16_t next = Seq;
    TPacketBuffer Hello;
    BuildFlapHello(Hello, next);
    if (!BuildRegistrationRequest(Buf, RegPassword, next)) {
      GiveUp("Registration password is too long to be sent in one packet");
      return;
    }
    Seq = next;
    if (!SendOnConnection(Hello)) return;
    SendFrame(Buf);
    return;
  }
  const bool firstLogin = FirstLogin;
  const bool built = firstLogin ? BuildLoginRequest(Buf, UIN, Password, Seq) : BuildCookieRequest(Buf, AuthCookie, Seq);
  if (!built) {
    FirstLogin = false;
    GiveUp(firstLogin ? "Password is too long to be sent in one packet"
                      : "Authorization cookie is too long to be sent in one packet");
    return;
  }
  if (!SendFrame(Buf)) return;
  FirstLogin = false;
}

void TICQClient::HandleCloseFrame(const TFlapHeader& Header, const std::uint8_t* Body) {
  if (LoggedIn || Registering) {
    const auto alive = Life.Watch();
    HandleConnectError(nullptr);
    if (!alive.Alive()) return;
    Socket->Disconnect();
    return;
  }
  TPacketBuffer Buf;
  PktLoad(Buf, Body, Header.Length);
  HandleLoginReply(Buf);
}

void TICQClient::HandleLoginReply(TPacketBuffer& Buf) {
  std::uint16_t type = 0;
  std::string value;
  if (!ReadWholeTLV(Buf, type, value) || type != TlvUin) {
    GiveUp(MalformedLogin);
    return;
  }
  std::string address;
  if (!ReadWholeTLV(Buf, type, address)) {
    GiveUp(MalformedLogin);
    return;
  }
  if (type == TlvBadPassword || type == TlvTooOften) {
    // The server closes the connection itself.
    if (!Report(LoginErrorKind, type == TlvBadPassword ? "Bad password" : "Too often logins")) return;
    HandleConnectError(nullptr);
    return;
  }
  if (type != TlvAddress) {
    GiveUp(MalformedLogin);
    return;
  }
  if (!ReadWholeTLV(Buf, type, value)) {
    GiveUp(MalformedLogin);
    return;
  }
  AuthCookie = value;
  if (type != TlvCookie) {
    GiveUp(MalformedLogin);
    return;
  }

  // Leave the login server for the address it gave.
  const auto alive = Life.Watch();
  TPacketBuffer Close;
  BuildCloseFrame(Close, Seq);
  if (!SendFrame(Close)) return;
  AttemptPending = false;  // this close is part of the login, not its loss
  Socket->Disconnect();
  if (!alive.Alive()) return;
  ApplySettings();
  const std::size_t colon = address.find(':');
  Socket->Host = colon == std::string::npos ? std::string() : address.substr(0, colon);
  const std::string port = colon == std::string::npos ? address : address.substr(colon + 1);
  Socket->Port = static_cast<std::uint16_t>(static_cast<std::uint64_t>(StrToNum(port)) & 0xFFFF);
  if (Socket->Port == 0) {
    if (!Report(ProtocolErrorKind, MalformedLogin)) return;
    HandleConnectError(nullptr);
    return;
  }
  // The second connection gets the time-out of its own (closing the first one stopped it).
  AttemptPending = true;
  ArmTimer();
  Socket->Connect();
}

}  // namespace icq
