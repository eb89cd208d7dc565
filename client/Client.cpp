// The client object: creation and destruction, settings, the starts of registration and
// login, and the handlers of the socket's and the timer's events.
#include "client/Client.h"
#include "icqworks/LoggedInRequests.h"
#include "net/detail/FireEvent.h"

namespace icq {

using detail::Fire;
using detail::FireEvent;

namespace {
/// `Seq` starts at a random number below this.
constexpr std::uint32_t SeqRange = 0xAAAA;
constexpr const char* TimedOut = "Connection timed out";
}  // namespace

TICQClient::TICQClient() : Random(std::random_device{}()) {
  Socket = std::make_unique<TICQNet>();
  Socket->OnError = [this](TProxySock* Sender, std::uint8_t Kind, const std::string& Message) {
    HandleSocketError(Sender, Kind, Message);
  };
  Timer = std::make_unique<TMyTimer>();
  Timer->SetOnTimer([this](TMyTimer* Sender) { HandleTimeOut(Sender); });
  Timer->SetEnabled(false);
  KeepAliveTimer = std::make_unique<TMyTimer>();
  KeepAliveTimer->SetOnTimer([this](TMyTimer* Sender) { HandleKeepAlive(Sender); });
  KeepAliveTimer->SetEnabled(false);
  Seq = static_cast<std::uint16_t>(std::uniform_int_distribution<std::uint32_t>(0, SeqRange - 1)(Random));
}

TICQClient::~TICQClient() {
  Life.End();
  Socket->OnConnectError = nullptr;
  Socket->OnConnect = nullptr;
  Socket->OnDisconnect = nullptr;
  Socket->OnError = nullptr;
  Socket->OnReceive = nullptr;
  Socket->OnPacketLog = nullptr;
  Socket->OnFlapReceived = nullptr;
  Socket.reset();
  Timer->SetOnTimer(nullptr);
  Timer.reset();
  KeepAliveTimer->SetOnTimer(nullptr);
  KeepAliveTimer.reset();
}

void TICQClient::ApplySettings() {
  Socket->Host = ServerHost;
  Socket->Port = ServerPort;
  Socket->ProxySettings() = ProxySettings();
  Socket->OnFlapReceived = [this](const TFlapHeader& Header, const std::uint8_t* Body) { HandleFlap(Header, Body); };
  Socket->OnConnectError = [this](TProxySock* Sender) { HandleConnectError(Sender); };
  Socket->OnDisconnect = [this](TProxySock* Sender) { HandleDisconnect(Sender); };
  Socket->OnPacketLog = [this](TProxySock* Sender, const std::uint8_t* Buffer, std::uint32_t Len, bool Incoming) {
    HandlePacketLog(Sender, Buffer, Len, Incoming);
  };
}

void TICQClient::ArmTimer() {
  Timer->SetInterval(std::uint32_t{TimeOut} * 1000);
  Timer->SetEnabled(true);
}

void TICQClient::CloseQuietly() {
  // Without this, a proxy connect would close the old connection only after the new
  // attempt had been set up, and report it as the new attempt's loss. The disconnect
  // handler stays unhooked until the new attempt hooks it again, so that closing does
  // not stop the time-out: a second start does not restart a running period.
  LoggedIn = false;
  AttemptPending = false;
  StopKeepAlive();
  Socket->OnDisconnect = nullptr;
  Socket->Disconnect();
}

void TICQClient::RegisterUIN(const std::string& Password) {
  CloseQuietly();
  Registering = true;
  RegPassword = Password;
  LoggedIn = false;
  StartAttempt();
}

void TICQClient::Login() {
  CloseQuietly();
  Registering = false;
  LoggedIn = false;
  FirstLogin = true;
  StartAttempt();
}

void TICQClient::StartAttempt() {
  AttemptPending = true;
  ApplySettings();
  ArmTimer();
  Socket->Connect();
}

bool TICQClient::Report(std::uint8_t Kind, const std::string& Message, int Code) {
  LastError = Message;
  LastErrorCode = Code;
  return Fire(Life, OnError, this, Kind, Message);
}

bool TICQClient::SendFrame(const TPacketBuffer& Buf) {
  const auto alive = Life.Watch();
  Socket->Send(Buf.Data, Buf.Len);
  return alive.Alive();
}

bool TICQClient::SendOnConnection(const TPacketBuffer& Buf) { return SendFrame(Buf) && Socket->Connected(); }

void TICQClient::HandleSocketError(TProxySock* Sender, std::uint8_t Kind, const std::string& Message) {
  // Only the socket's own failures (kind 0) have a system error behind them.
  Report(Kind, Message, Sender && Kind == ClientSocketErrorKind ? Sender->LastSystemError() : 0);
}

void TICQClient::HandleConnectError(TProxySock*) {
  LoggedIn = false;
  AttemptPending = false;
  Timer->SetEnabled(false);
  StopKeepAlive();
  FireEvent(OnConnectionLost, this);
}

void TICQClient::HandleDisconnect(TProxySock*) {
  Timer->SetEnabled(false);
  StopKeepAlive();
  // A registration or login without a result yet is lost with its connection, just as a
  // logged-in session is.
  if (!LoggedIn && !AttemptPending) return;
  LoggedIn = false;
  AttemptPending = false;
  FireEvent(OnConnectionLost, this);
}

void TICQClient::HandlePacketLog(TProxySock*, const std::uint8_t* Buffer, std::uint32_t Len, bool Incoming) {
  FireEvent(OnPacketLog, this, Buffer, Len, Incoming);
}

void TICQClient::StartKeepAlive() {
  // Disabled first, so that the period always starts now.
  KeepAliveTimer->SetEnabled(false);
  KeepAliveTimer->SetInterval(std::uint32_t{KeepAliveInterval} * 1000);
  KeepAliveTimer->SetEnabled(KeepAliveInterval != 0);
}

void TICQClient::StopKeepAlive() { KeepAliveTimer->SetEnabled(false); }

void TICQClient::HandleKeepAlive(TMyTimer*) {
  if (!LoggedIn || !Socket->Connected()) {
    StopKeepAlive();
    return;
  }
  TPacketBuffer Buf;
  BuildKeepAlive(Buf, Seq);
  // Sending may end the client (its packet log handler) or the connection: both stop
  // the timer, so nothing is left to do either way.
  SendFrame(Buf);
}

void TICQClient::HandleTimeOut(TMyTimer*) {
  Timer->SetEnabled(false);
  // The time-out reports the loss itself, once.
  AttemptPending = false;
  const auto alive = Life.Watch();
  Socket->Disconnect();
  if (!alive.Alive()) return;
  if (!Report(TimeOutErrorKind, TimedOut)) return;
  FireEvent(OnConnectionLost, this);
}

}  // namespace icq
