// The logged-in service: the cookie, the sign-on, the commands of signed-on users and
// their presence as their contacts see it.
#pragma once

#include "tools/server/Answers.h"
#include "tools/server/Connection.h"

#include "icqworks/PacketBuffer.h"

#include <cstdint>
#include <map>
#include <set>
#include <string_view>

class QTcpSocket;

namespace icq::server {

class TCookieJar;

/// Serves the connections of the logged-in port.
class TSessionService {
 public:
  explicit TSessionService(TCookieJar& Cookies);

  /// Takes a newly accepted socket over and greets it.
  void Accept(QTcpSocket* Socket);
  std::size_t Connections() const { return Set.Size(); }
  /// Accounts currently signed on (client ready received).
  std::size_t Online() const { return OnlineUsers.size(); }

 private:
  struct TUser {
    TConnection* Connection = nullptr;
    bool Authorized = false;
    bool IsOnline = false;
    TPresence Presence;
    std::set<std::uint32_t> Contacts;
  };

  void HandleFrame(TUser& User, const TFrame& Frame);
  void HandleCookie(TUser& User, std::string_view Data);
  void HandleCommand(TUser& User, const TSnacHeader& Snac, std::string_view Body);
  void Ended(TConnection& Connection);

  // Presence (Presence.cpp).
  /// The user has signed on: its watchers hear of it, it hears of its online contacts.
  void GoOnline(TUser& User);
  /// The user has left: its watchers hear of it.
  void GoOffline(TUser& User);
  /// The user's status changed while online.
  void AnnounceStatus(const TUser& User);
  /// Contacts were added: those online are announced to the user.
  void AddContacts(TUser& User, const std::vector<std::uint32_t>& UINs);

  TCookieJar& Cookies;
  TConnectionSet Set{"session"};
  std::map<const TConnection*, TUser> Users;
  std::map<std::uint32_t, TUser*> OnlineUsers;
};

}  // namespace icq::server
