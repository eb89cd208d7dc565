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
  Set.OnEnded = [this](TConnection& Connection) {
    Stages.erase(&Connection);
    if (const auto it = Claims.find(&Connection); it != Claims.end()) {
      it->second->store(false);  // its hashes that have not started are dropped
      Claims.erase(it);
    }
  };
}

void TLoginService::Accept(QTcpSocket* Socket) {
  TConnection* added = Set.Add(Socket);
  if (!added) return;
  TConnection& connection = *added;
  Stages[&connection] = TStage::Greeted;
  Claims[&connection] = NewWanted();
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
  const bool hashesLeft = MayHash(Connection);
  if (!hashesLeft || !Logins.Allow(peer)) {
    Connection.Log("login " + std::to_string(request.UIN) + " refused: " +
                   (hashesLeft ? "too many logins" : "too many passwords being checked for this address"));
    Connection.Send(BuildLoginRefused(request.UIN, LoginTooOften, Connection.Seq));
    Connection.Close("login refused");
    return;
  }
  TPasswordHash stored;
  const TStoreResult found = Store.Find(request.UIN, stored);
  if (found == TStoreResult::Failed) {
    // Neither a wrong password nor an unknown account: the client sees the service go away.
    Connection.Log("login " + std::to_string(request.UIN) + " failed: database error: " + Store.Error());
    Connection.Close("service unavailable");
    return;
  }
  // The answer waits for the check; an unknown account costs the same as a known one.
  std::optional<TPasswordHash> record;
  if (found == TStoreResult::Ok) record = std::move(stored);
  Hashing.Check(std::move(request.Password), std::move(record), Limits.HashCost, peer, Claims[&Connection],
                [this, id = Connection.Id(), uin = request.UIN](TCheckResult Result) {
                  FinishLogin(id, uin, std::move(Result));
                });
}

bool TLoginService::MayHash(const TConnection& Connection) const {
  return Hashing.Queued(Connection.PeerAddress()) < Limits.HashesPerAddress;
}

void TLoginService::FinishLogin(std::uint64_t Id, std::uint32_t UIN, TCheckResult Result) {
  TConnection* connection = Set.Find(Id);
  if (Result.Match && Result.Upgrade) {
    // The account's older record gives way to the current kind, whether or not the client stayed.
    if (Store.UpgradeHash(UIN, *Result.Upgrade) == TStoreResult::Failed) {
      LogLine("[login] account " + std::to_string(UIN) + " keeps its older password record: database error: " +
              Store.Error());
    } else if (connection) {
      connection->Log("login " + std::to_string(UIN) + ": password record upgraded");
    }
  }
  if (!connection) return;
  if (!Result.Match) {
    connection->Log("login " + std::to_string(UIN) + " refused: wrong password or no such account");
    connection->Send(BuildLoginRefused(UIN, LoginBadPassword, connection->Seq));
    connection->Close("login refused");
    return;
  }
  const std::string cookie = Cookies.Issue(UIN);
  const std::string address = connection->LocalAddress() + ":" + std::to_string(SessionPort());
  connection->Log("login " + std::to_string(UIN) + " accepted, sent to " + address);
  connection->Send(BuildLoginGranted(UIN, address, cookie, connection->Seq));
  connection->Close("login answered");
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
  if (!MayHash(Connection)) {
    Connection.Log("registration refused: too many passwords being hashed for this address");
    Connection.Send(BuildRegistrationRefused(ErrorRateLimit, Connection.Seq));
    return;
  }
  if (!Registrations.Allow(Connection.PeerAddress())) {
    Connection.Log("registration refused: too many accounts from this address");
    Connection.Send(BuildRegistrationRefused(ErrorRateLimit, Connection.Seq));
    return;
  }
  Hashing.Make(std::move(request.Password), Limits.HashCost, Connection.PeerAddress(), Claims[&Connection],
               [this, id = Connection.Id(), head = request.BlockHead](std::optional<TPasswordHash> Hash) {
                 FinishRegistration(id, head, std::move(Hash));
               });
}

void TLoginService::FinishRegistration(std::uint64_t Id, const std::string& BlockHead,
                                       std::optional<TPasswordHash> Hash) {
  TConnection* connection = Set.Find(Id);
  if (!connection) return;  // the client left: no account is made
  if (!Hash) {
    connection->Log("registration failed: the password could not be hashed");
    connection->Close("service unavailable");
    return;
  }
  std::uint32_t uin = 0;
  const TStoreResult created = Store.Create(*Hash, Limits.FirstUIN, uin);
  if (created == TStoreResult::Failed) {
    // Not a refusal: the request was fine, the service could not keep the account.
    connection->Log("registration failed: database error: " + Store.Error());
    connection->Close("service unavailable");
    return;
  }
  if (created != TStoreResult::Ok) {
    connection->Log("registration refused: " + Store.Error());
    connection->Send(BuildRegistrationRefused(ErrorBadRequest, connection->Seq));
    return;
  }
  connection->Log("registered " + std::to_string(uin));
  connection->Send(BuildRegistrationGranted(BlockHead, uin, connection->Seq));
}

}  // namespace icq::server
