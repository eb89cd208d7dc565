// The login service: new-account registration, and login with redirection to the
// logged-in service.
#pragma once

#include "tools/server/Connection.h"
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
  /// Password hashes queued or running, and those dropped because their client had left.
  std::size_t QueuedHashes() const { return Hashing.Queued(); }
  std::size_t DroppedHashes() const { return Hashing.Dropped(); }
  /// Limits of the connections accepted from now on; Freed runs when one has been released.
  void Configure(const TConnectionLimits& Limits, std::function<void()> Freed) {
    Set.Configure(Limits, std::move(Freed));
  }

 private:
  enum class TStage { Greeted, Hello, Answered };
  void HandleFrame(TConnection& Connection, const TFrame& Frame);
  void HandleChannel1(TConnection& Connection, TStage& Stage, std::string_view Data);
  void HandleRegistration(TConnection& Connection, std::string_view Body);
  /// The login's password has been checked: upgrade the record, answer.
  void FinishLogin(std::uint64_t Id, std::uint32_t UIN, TCheckResult Result);
  /// The hash of a new account's password is ready: store and answer.
  void FinishRegistration(std::uint64_t Id, const std::string& BlockHead, std::optional<TPasswordHash> Hash);
  /// Whether the client's address may queue one more hash.
  bool MayHash(const TConnection& Connection) const;

  TAccountStore& Store;
  TCookieJar& Cookies;
  TLoginLimits Limits;
  std::function<std::uint16_t()> SessionPort;
  TRateLimiter Registrations;
  TRateLimiter Logins;
  TConnectionSet Set{"login"};
  /// Declared after the set: destroyed first, so no result arrives for a connection gone.
  TPasswordWork Hashing;
  std::map<const TConnection*, TStage> Stages;
  /// Each open connection's claim on its queued hashes, dropped when it ends.
  std::map<const TConnection*, TWanted> Claims;
};

}  // namespace icq::server
