// The login service: the hello, the new-account request and the login request.
#include "tools/server/LoginService.h"

#include "tools/server/AccountStore.h"
#include "tools/server/Answers.h"
#include "tools/server/Cookies.h"
#include "tools/server/Md5Login.h"
#include "tools/server/Requests.h"

#include "icqworks/TextHelpers.h"

#include <QRandomGenerator>

namespace icq::server {

TLoginService::TLoginService(TAccountStore& Store, TCookieJar& Cookies, const TLoginLimits& Limits,
                             std::function<std::uint16_t()> SessionPort)
    : Store(Store),
      Secrets(Store),
      Cookies(Cookies),
      Limits(Limits),
      SessionPort(std::move(SessionPort)),
      Registrations(Limits.RegistrationsPerHour, std::chrono::hours(1)),
      Logins(Limits.LoginsPerWindow, Limits.LoginWindow) {
  // Runs when the set lets a connection go: its stage and key are forgotten, and its claim is
  // switched off before being erased, so any hash it still has queued is dropped instead of run
  // for a client that has left.
  Set.OnEnded = [this](TConnection& Connection) {
    Stages.erase(&Connection);
    Keys.erase(&Connection);
    if (const auto it = Claims.find(&Connection); it != Claims.end()) {
      it->second->store(false);  // its hashes that have not started are dropped
      Claims.erase(it);
    }
  };
}

// With the MD5 login on there is nothing to forget, so this is true without touching the database;
// with it off, every kept secret is erased and a database failure makes this false.
bool TLoginService::Prepare() { return Limits.AllowMd5Login || Secrets.ForgetAll() == TStoreResult::Ok; }

void TLoginService::Accept(QTcpSocket* Socket) {
  // The set may refuse the socket, for instance past its limits; the service then keeps no state
  // for it.
  TConnection* added = Set.Add(Socket);
  if (!added) return;
  TConnection& connection = *added;
  Stages[&connection] = TStage::Greeted;
  // One claim per connection, handed to each hash it queues, so that OnEnded can cancel them all
  // at once.
  Claims[&connection] = NewWanted();
  connection.OnFrame = [this](TConnection& Sender, const TFrame& Frame) { HandleFrame(Sender, Frame); };
  connection.Start();
}

void TLoginService::HandleFrame(TConnection& Connection, const TFrame& Frame) {
  // Accept always inserted a stage for every connection of the set, so this finds it rather than
  // creating one.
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
      if (snac.Family == 0x0017) {
        HandleAuthCommand(Connection, stage, snac, body);
      } else {
        // The login port runs family 0x17 alone.
        Connection.Log("refused command " + std::to_string(snac.Family) + "/" + std::to_string(snac.SubType));
        // The reply carries the request's ReqID, so the client can match the error to its command.
        Connection.Reply(BuildFamilyError(0x0001, ErrorServiceUndefined, Connection.Seq), snac.ReqID);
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
  // A hello only moves the stage; any other channel-1 data must be a login request.
  if (IsHello(Data)) {
    Stage = TStage::Hello;
    return;
  }
  TLoginRequest request;
  // A connection gets one answered login: a second request after an answer is treated as
  // unreadable.
  if (Stage == TStage::Answered || !ParseLoginRequest(Data, request)) {
    Connection.Abort("unreadable login request");
    return;
  }
  Stage = TStage::Answered;
  const std::string peer = Connection.PeerAddress();
  const bool hashesLeft = MayHash(Connection);
  // The hash quota is tested first; thanks to the short-circuit, an attempt refused for it does
  // not use up one of the address's logins.
  if (!hashesLeft || !Logins.Allow(peer)) {
    Connection.Log("login " + std::to_string(request.UIN) + " refused: " +
                   (hashesLeft ? "too many logins" : "too many passwords being checked for this address"));
    Connection.Send(BuildLoginRefused(request.UIN, LoginTooOften, Connection.Seq));
    Connection.Close("login refused");
    return;
  }
  TPasswordHash stored;
  const TStoreResult found = Store.Find(request.UIN, stored);
  // NotFound is not an error here: it goes on to the check with no record.
  if (found == TStoreResult::Failed) {
    // Neither a wrong password nor an unknown account: the client sees the service go away.
    Connection.Log("login " + std::to_string(request.UIN) + " failed: database error: " + Store.Error());
    Connection.Close("service unavailable");
    return;
  }
  // The answer waits for the check; an unknown account costs the same as a known one.
  std::optional<TPasswordHash> record;
  // Without a record the check still runs, so that the time taken does not reveal whether the
  // account exists.
  if (found == TStoreResult::Ok) record = std::move(stored);
  // The MD5 is taken now because the password itself is moved into the check on the next line.
  const QByteArray secret = Limits.AllowMd5Login ? PasswordMd5(request.Password) : QByteArray();
  Hashing.Check(std::move(request.Password), std::move(record), Limits.HashCost, peer, Claims[&Connection],
                [this, id = Connection.Id(), uin = request.UIN, secret](TCheckResult Result) {
                  FinishLogin(id, uin, std::move(Result), secret);
                });
}

bool TLoginService::MayHash(const TConnection& Connection) const {
  return Hashing.Queued(Connection.PeerAddress()) < Limits.HashesPerAddress;
}

void TLoginService::FinishLogin(std::uint64_t Id, std::uint32_t UIN, TCheckResult Result, const QByteArray& Secret) {
  TConnection* connection = Set.Find(Id);
  // The upgrade is stored even when the connection is gone, because the password has been shown
  // right either way.
  if (Result.Match && Result.Upgrade) {
    // The account's older record gives way to the current kind, whether or not the client stayed.
    if (Store.UpgradeHash(UIN, *Result.Upgrade) == TStoreResult::Failed) {
      LogLine("[login] account " + std::to_string(UIN) + " keeps its older password record: database error: " +
              Store.Error());
    } else if (connection) {
      connection->Log("login " + std::to_string(UIN) + ": password record upgraded");
    }
  }
  // Nothing more to do for a client that left.
  if (!connection) return;
  if (!Result.Match) {
    connection->Log("login " + std::to_string(UIN) + " refused: wrong password or no such account");
    connection->Send(BuildLoginRefused(UIN, LoginBadPassword, connection->Seq));
    connection->Close("login refused");
    return;
  }
  // The secret is kept only after the password matched, so a wrong password never replaces it.
  KeepSecret(*connection, UIN, Secret);
  const std::string cookie = Cookies.Issue(UIN);
  // The client is sent to the address it reached this server on, at the session port, with a
  // cookie naming the account.
  const std::string address = connection->LocalAddress() + ":" + std::to_string(SessionPort());
  connection->Log("login " + std::to_string(UIN) + " accepted, sent to " + address);
  connection->Send(BuildLoginGranted(UIN, address, cookie, connection->Seq));
  // Login connections end after one answer, granted or refused.
  connection->Close("login answered");
}

void TLoginService::HandleAuthCommand(TConnection& Connection, TStage& Stage, const TSnacHeader& Snac,
                                      std::string_view Body) {
  switch (Snac.SubType) {
    case 0x0004:
      return HandleRegistration(Connection, Snac, Body);
    case 0x0006:
      return HandleKeyRequest(Connection, Snac, Body);
    case 0x0002:
      return HandleMd5Login(Connection, Stage, Snac, Body);
    default:
      Connection.Log("refused command 23/" + std::to_string(Snac.SubType));
      // Unknown subtypes of family 0x17 get the not-supported answer and the connection stays
      // open.
      Connection.Reply(BuildRegistrationRefused(ErrorNotSupported, Connection.Seq), Snac.ReqID);
      return;
  }
}

void TLoginService::HandleKeyRequest(TConnection& Connection, const TSnacHeader& Snac, std::string_view Body) {
  std::uint32_t uin = 0;
  if (!ParseKeyRequest(Body, uin)) {
    Connection.Log("refused unreadable key request");
    Connection.Reply(BuildRegistrationRefused(ErrorBadRequest, Connection.Seq), Snac.ReqID);
    return;
  }
  // A fresh key for every request, from the system's random source; only the last one counts.
  const std::string key = std::to_string(QRandomGenerator::system()->bounded(1000000000u, 4294967295u));
  // A new request replaces the earlier key, so only the latest can be used.
  Keys[&Connection] = TMd5Key{uin, key};
  Connection.Reply(BuildMd5Key(key, Connection.Seq), Snac.ReqID);
}

void TLoginService::HandleMd5Login(TConnection& Connection, TStage& Stage, const TSnacHeader& Snac,
                                   std::string_view Body) {
  TMd5LoginRequest request;
  // As on channel 1, one answered login per connection.
  if (Stage == TStage::Answered || !ParseMd5LoginRequest(Body, request)) {
    Connection.Log("refused unreadable or second login request");
    Connection.Reply(BuildRegistrationRefused(ErrorBadRequest, Connection.Seq), Snac.ReqID);
    return;
  }
  const std::string uin = std::to_string(request.UIN);
  auto refuse = [&](std::uint16_t Code, const std::string& Why, bool End) {
    Connection.Log("MD5 login " + uin + " refused: " + Why);
    Connection.Reply(BuildMd5LoginRefused(request.UIN, Code, Connection.Seq), Snac.ReqID);
    if (End) Connection.Close("login refused");
  };
  // The key is spent by this attempt, right or wrong.
  const auto given = Keys.find(&Connection);
  // Without a key request the key stays empty and the check below refuses.
  const TMd5Key key = given == Keys.end() ? TMd5Key{} : given->second;
  // Erased before any check, so a refused attempt cannot try the same key again.
  if (given != Keys.end()) Keys.erase(given);
  if (!Logins.Allow(Connection.PeerAddress())) {
    // The rate refusal counts as an answer and closes the connection.
    Stage = TStage::Answered;
    return refuse(LoginTooOften, "too many logins", true);
  }
  // The connection stays open: the client may log in another way on it.
  if (!Limits.AllowMd5Login) return refuse(LoginUseAnotherMethod, "the MD5 login is off", false);
  // A hash over the password itself could be checked only against the password, which
  // is never kept.
  if (!request.OverPasswordMd5) return refuse(LoginUseAnotherMethod, "hash over the password", false);
  QByteArray secret;
  switch (Secrets.Find(request.UIN, secret)) {
    case TStoreResult::Ok:
      break;
    case TStoreResult::NotFound:
      // No account, or its password not seen since the MD5 login is on: both look alike.
      return refuse(LoginUseAnotherMethod, "no MD5 secret kept", false);
    default:
      Connection.Log("MD5 login " + uin + " failed: database error: " + Secrets.Error());
      Connection.Close("service unavailable");
      return;
  }
  // From here on every outcome answers the connection; the earlier use-another-method refusals
  // left the stage alone so a second attempt could follow.
  Stage = TStage::Answered;
  const QByteArray hash(request.Hash.data(), static_cast<qsizetype>(request.Hash.size()));
  // The key must have been asked for the same account number as this login, and the hash must
  // match the one made from that key and the kept secret.
  if (key.Key.empty() || key.UIN != request.UIN || !SameHash(hash, Md5LoginHash(key.Key, secret)))
    return refuse(LoginBadPassword, "wrong password or key", true);
  const std::string cookie = Cookies.Issue(request.UIN);
  const std::string address = Connection.LocalAddress() + ":" + std::to_string(SessionPort());
  Connection.Log("MD5 login " + uin + " accepted, sent to " + address);
  Connection.Reply(BuildMd5LoginGranted(request.UIN, address, cookie, Connection.Seq), Snac.ReqID);
  Connection.Close("login answered");
}

void TLoginService::KeepSecret(TConnection& Connection, std::uint32_t UIN, const QByteArray& Secret) {
  // An empty secret means the MD5 login was off when the password was seen.
  if (!Limits.AllowMd5Login || Secret.isEmpty()) return;
  // The login or registration goes on without it: the MD5 login is then refused.
  if (Secrets.Keep(UIN, Secret) != TStoreResult::Ok)
    Connection.Log("MD5 secret of " + std::to_string(UIN) + " not kept: database error: " + Secrets.Error());
}

void TLoginService::HandleRegistration(TConnection& Connection, const TSnacHeader& Snac, std::string_view Body) {
  TRegistrationRequest request;
  if (!ParseRegistrationRequest(Body, request)) {
    Connection.Log("registration refused: unreadable request");
    Connection.Reply(BuildRegistrationRefused(ErrorBadRequest, Connection.Seq), Snac.ReqID);
    return;
  }
  // A request with an empty password is refused before any hashing.
  if (request.Password.empty()) {
    Connection.Log("registration refused: empty password");
    Connection.Reply(BuildRegistrationRefused(ErrorBadRequest, Connection.Seq), Snac.ReqID);
    return;
  }
  // The hash quota is tested before the hourly limit, so a refusal for it does not use up a
  // registration.
  if (!MayHash(Connection)) {
    Connection.Log("registration refused: too many passwords being hashed for this address");
    Connection.Reply(BuildRegistrationRefused(ErrorRateLimit, Connection.Seq), Snac.ReqID);
    return;
  }
  if (!Registrations.Allow(Connection.PeerAddress())) {
    Connection.Log("registration refused: too many accounts from this address");
    Connection.Reply(BuildRegistrationRefused(ErrorRateLimit, Connection.Seq), Snac.ReqID);
    return;
  }
  // As for the login, the MD5 is taken before the password is moved into the hash.
  const QByteArray secret = Limits.AllowMd5Login ? PasswordMd5(request.Password) : QByteArray();
  Hashing.Make(std::move(request.Password), Limits.HashCost, Connection.PeerAddress(), Claims[&Connection],
               [this, id = Connection.Id(), reqId = Snac.ReqID, head = request.BlockHead,
                secret](std::optional<TPasswordHash> Hash) { FinishRegistration(id, reqId, head, std::move(Hash), secret); });
}

void TLoginService::FinishRegistration(std::uint64_t Id, std::uint32_t ReqID, const std::string& BlockHead,
                                       std::optional<TPasswordHash> Hash, const QByteArray& Secret) {
  TConnection* connection = Set.Find(Id);
  // The client left: no account is made.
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
  // Any result other than Ok or Failed is the store refusing the account; the client gets the
  // bad-request answer and the connection stays open.
  if (created != TStoreResult::Ok) {
    connection->Log("registration refused: " + Store.Error());
    connection->Reply(BuildRegistrationRefused(ErrorBadRequest, connection->Seq), ReqID);
    return;
  }
  // The secret is kept under the account number just created.
  KeepSecret(*connection, uin, Secret);
  connection->Log("registered " + std::to_string(uin));
  // The request's block head is sent back in the grant, along with the new number.
  connection->Reply(BuildRegistrationGranted(BlockHead, uin, connection->Seq), ReqID);
}

}  // namespace icq::server
