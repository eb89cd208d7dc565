// The login service: new-account registration, and login with redirection to the
// logged-in service.
#pragma once

#include "tools/server/Connection.h"
#include "tools/server/Md5Secrets.h"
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
  /// The MD5 login of family 0x17 is accepted, and the MD5 of every password the server
  /// sees is kept for it. When off, the kept ones are forgotten at start.
  bool AllowMd5Login = false;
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
  /// The hash of a login's password is ready: compare and answer.
  void FinishLogin(std::uint64_t Id, std::uint32_t UIN, bool Known, const QByteArray& Stored, const QByteArray& Hash,
                   const QByteArray& Secret);
  /// The hash of a new account's password is ready: store and answer.
  void FinishRegistration(std::uint64_t Id, std::uint32_t ReqID, const std::string& BlockHead, const QByteArray& Salt,
                          int Iterations, const QByteArray& Hash, const QByteArray& Secret);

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
};

}  // namespace icq::server
