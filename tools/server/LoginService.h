// The login service: new-account registration, and login with redirection to the
// logged-in service.
#pragma once

#include "tools/server/Connection.h"
#include "tools/server/PasswordWork.h"
#include "tools/server/RateLimiter.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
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

 private:
  enum class TStage { Greeted, Hello, Answered };
  void HandleFrame(TConnection& Connection, const TFrame& Frame);
  void HandleChannel1(TConnection& Connection, TStage& Stage, std::string_view Data);
  void HandleRegistration(TConnection& Connection, std::string_view Body);
  /// The hash of a login's password is ready: compare and answer.
  void FinishLogin(std::uint64_t Id, std::uint32_t UIN, bool Known, const QByteArray& Stored, const QByteArray& Hash);
  /// The hash of a new account's password is ready: store and answer.
  void FinishRegistration(std::uint64_t Id, const std::string& BlockHead, const QByteArray& Salt, int Iterations,
                          const QByteArray& Hash);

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
};

}  // namespace icq::server
