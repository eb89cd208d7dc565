// The login service: the hello, the new-account request and the login request.
#include "tools/server/LoginService.h"

#include "tools/server/AccountStore.h"
#include "tools/server/Answers.h"
#include "tools/server/Cookies.h"
#include "tools/server/Requests.h"

#include "icqworks/TextHelpers.h"

namespace icq::server {

TLoginService::TLoginService(TAccountStore& Store, TCookieJar& Cookies, const TLoginLimits& Limits,
                             std::function<std::uint16_t()> SessionPort)
    : Store(Store),
      Cookies(Cookies),
      Limits(Limits),
      SessionPort(std::move(SessionPort)),
      Registrations(Limits.RegistrationsPerHour, std::chrono::hours(1)),
      Logins(Limits.LoginsPerWindow, Limits.LoginWindow) {
  Set.OnEnded = [this](TConnection& Connection) { Stages.erase(&Connection); };
}

void TLoginService::Accept(QTcpSocket* Socket) {
  TConnection& connection = Set.Add(Socket);
  Stages[&connection] = TStage::Greeted;
  connection.OnFrame = [this](TConnection& Sender, const TFrame& Frame) { HandleFrame(Sender, Frame); };
  connection.Start();
}

void TLoginService::HandleFrame(TConnection& Connection, const TFrame& Frame) {
  TStage& stage = Stages[&Connection];
  switch (Frame.Channel) {
    case 1:
      HandleChannel1(Connection, stage, Frame.Data);
      return;
    case 2: {
      TSnacHeader snac;
      std::string_view body;
      if (!ParseSnac(Frame.Data, snac, body)) {
        Connection.Abort("command shorter than its header");
        return;
      }
      if (snac.Family == 0x0017 && snac.SubType == 0x0004) {
        HandleRegistration(Connection, body);
      } else {
        Connection.Log("ignored command " + std::to_string(snac.Family) + "/" + std::to_string(snac.SubType));
      }
      return;
    }
    case 4:
      Connection.Close("client said goodbye");
      return;
    default:
      return;  // errors and keep-alives need no answer
  }
}

void TLoginService::HandleChannel1(TConnection& Connection, TStage& Stage, std::string_view Data) {
  if (IsHello(Data)) {
    Stage = TStage::Hello;
    return;
  }
  TLoginRequest request;
  if (Stage == TStage::Answered || !ParseLoginRequest(Data, request)) {
    Connection.Abort("unreadable login request");
    return;
  }
  Stage = TStage::Answered;
  const std::string peer = Connection.PeerAddress();
  if (!Logins.Allow(peer)) {
    Connection.Log("login " + std::to_string(request.UIN) + " refused: too many logins");
    Connection.Send(BuildLoginRefused(request.UIN, LoginTooOften, Connection.Seq));
    Connection.Close("login refused");
    return;
  }
  if (!Store.Check(request.UIN, request.Password)) {
    Connection.Log("login " + std::to_string(request.UIN) + " refused: wrong password or no such account");
    Connection.Send(BuildLoginRefused(request.UIN, LoginBadPassword, Connection.Seq));
    Connection.Close("login refused");
    return;
  }
  const std::string cookie = Cookies.Issue(request.UIN);
  const std::string address = Connection.LocalAddress() + ":" + std::to_string(SessionPort());
  Connection.Log("login " + std::to_string(request.UIN) + " accepted, sent to " + address);
  Connection.Send(BuildLoginGranted(request.UIN, address, cookie, Connection.Seq));
  Connection.Close("login answered");
}

void TLoginService::HandleRegistration(TConnection& Connection, std::string_view Body) {
  TRegistrationRequest request;
  if (!ParseRegistrationRequest(Body, request)) {
    Connection.Abort("unreadable new-account request");
    return;
  }
  if (request.Password.empty()) {
    Connection.Log("registration refused: empty password");
    Connection.Send(BuildRegistrationRefused(ErrorBadRequest, Connection.Seq));
    return;
  }
  if (!Registrations.Allow(Connection.PeerAddress())) {
    Connection.Log("registration refused: too many accounts from this address");
    Connection.Send(BuildRegistrationRefused(ErrorRateLimit, Connection.Seq));
    return;
  }
  const auto uin = Store.Create(request.Password, Limits.FirstUIN);
  if (!uin) {
    Connection.Log("registration failed: " + Store.Error());
    Connection.Send(BuildRegistrationRefused(ErrorBadRequest, Connection.Seq));
    return;
  }
  Connection.Log("registered " + std::to_string(*uin));
  Connection.Send(BuildRegistrationGranted(request.BlockHead, *uin, Connection.Seq));
}

}  // namespace icq::server
