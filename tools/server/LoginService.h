// The login service: new-account registration, and login with redirection to the
// logged-in service.
#pragma once

#include "tools/server/Connection.h"
#include "tools/server/Md5Secrets.h"
#include "tools/server/PasswordHash.h"
#include "tools/server/PasswordWork.h"
#include "tools/server/RateLimiter.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

class QTcpSocket;

namespace icq::server {

class TAccountStore;
class TCookieJar;

/// Limits of the login service, per client address.
struct TLoginLimits {
  std::uint32_t FirstUIN = 100000;
  std::size_t RegistrationsPerHour = 5;
  std::size_t LoginsPerWindow = 10;
  std::chrono::steady_clock::duration LoginWindow = std::chrono::seconds(60);
  /// The MD5 login of family 0x17 is accepted, and the MD5 of every password the server
  /// sees is kept for it. When off, the kept ones are forgotten at start.
  bool AllowMd5Login = false;
  /// Password hashes one address may have queued or running; its further logins and
  /// registrations get the rate-limit answers.
  std::size_t HashesPerAddress = 4;
  /// Cost of the Argon2id records of new accounts and upgraded logins.
  THashCost HashCost;
};

/// Serves the connections of the login port.
class TLoginService {
 public:
  /// SessionPort gives the port of the logged-in service for the redirection.
  TLoginService(TAccountStore& Store, TCookieJar& Cookies, const TLoginLimits& Limits,
                std::function<std::uint16_t()> SessionPort);

  /// Takes a newly accepted socket over and greets it.
  void Accept(QTcpSocket* Socket);
  std::size_t Connections() const { return Set.Size(); }
  /// Forgets the kept MD5 secrets when the MD5 login is off; false (Error() says why) when
  /// the database fails.
  bool Prepare();
  const std::string& Error() const { return Secrets.Error(); }
  /// Password hashes queued or running, and those dropped because their client had left.
  std::size_t QueuedHashes() const { return Hashing.Queued(); }
  std::size_t DroppedHashes() const { return Hashing.Dropped(); }
  /// Limits of the connections accepted from now on; Freed runs when one has been released.
  void Configure(const TConnectionLimits& Limits, std::function<void()> Freed) {
    Set.Configure(Limits, std::move(Freed));
  }

 private:
  /// The key given to a connection by its last key request.
  struct TMd5Key {
    std::uint32_t UIN = 0;
    std::string Key;
  };
  enum class TStage { Greeted, Hello, Answered };
  void HandleFrame(TConnection& Connection, const TFrame& Frame);
  void HandleChannel1(TConnection& Connection, TStage& Stage, std::string_view Data);
  void HandleRegistration(TConnection& Connection, const TSnacHeader& Snac, std::string_view Body);
  /// Family 0x17: registration, key request, MD5 login; anything else is refused.
  void HandleAuthCommand(TConnection& Connection, TStage& Stage, const TSnacHeader& Snac, std::string_view Body);
  void HandleKeyRequest(TConnection& Connection, const TSnacHeader& Snac, std::string_view Body);
  void HandleMd5Login(TConnection& Connection, TStage& Stage, const TSnacHeader& Snac, std::string_view Body);
  /// Keeps the MD5 of a password the server has just seen to be right, when allowed.
  void KeepSecret(TConnection& Connection, std::uint32_t UIN, const QByteArray& Secret);
  /// The login's password has been checked: upgrade the record, answer.
  void FinishLogin(std::uint64_t Id, std::uint32_t UIN, TCheckResult Result, const QByteArray& Secret);
  /// The hash of a new account's password is ready: store and answer.
  void FinishRegistration(std::uint64_t Id, std::uint32_t ReqID, const std::string& BlockHead,
                          std::optional<TPasswordHash> Hash, const QByteArray& Secret);
  /// Whether the client's address may queue one more hash.
  bool MayHash(const TConnection& Connection) const;

  TAccountStore& Store;
  TMd5Secrets Secrets;
  TCookieJar& Cookies;
  TLoginLimits Limits;
  std::function<std::uint16_t()> SessionPort;
  TRateLimiter Registrations;
  TRateLimiter Logins;
  TConnectionSet Set{"login"};
  /// Declared after the set: destroyed first, so no result arrives for a connection gone.
  TPasswordWork Hashing;
  std::map<const TConnection*, TStage> Stages;
  std::map<const TConnection*, TMd5Key> Keys;
  /// Each open connection's claim on its queued hashes, dropped when it ends.
  std::map<const TConnection*, TWanted> Claims;
};

}  // namespace icq::server
