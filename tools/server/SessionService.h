// The logged-in service: the cookie, the sign-on, the commands of signed-on users and
// their presence as their contacts see it.
#pragma once

#include "tools/server/Answers.h"
#include "tools/server/Connection.h"
#include "tools/server/RateLimiter.h"

#include "icqworks/PacketBuffer.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <set>
#include <string_view>

class QTcpSocket;

namespace icq::server {

class TAccountStore;
class TCookieJar;
class TMessageStore;
struct TMetaRequest;

/// Limits of the messaging service, per sending account.
struct TMessageLimits {
  std::size_t MessagesPerWindow = 30;
  std::chrono::steady_clock::duration Window = std::chrono::seconds(10);
};

/// Serves the connections of the logged-in port.
class TSessionService {
 public:
  TSessionService(TCookieJar& Cookies, TAccountStore& Accounts, TMessageStore& Messages,
                  const TMessageLimits& Limits = {});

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
    /// The newest stored message delivered to this connection (0: none).
    std::int64_t DeliveredUpTo = 0;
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

  // Messaging (Messaging.cpp).
  /// 0x04/0x06: relays the message, keeps it for an offline recipient, or refuses it.
  void HandleMessage(TUser& User, const TSnacHeader& Snac, std::string_view Body);
  /// 0x04/0x0B: the acknowledgement goes back to the message's sender when online.
  void HandleMessageAck(TUser& User, std::string_view Body);
  /// 0x15/0x02 types 0x3C and 0x3E: the stored messages, and their deletion.
  void DeliverStoredMessages(TUser& User, const TSnacHeader& Snac, const TMetaRequest& Request);
  void DeleteStoredMessages(TUser& User);

  TCookieJar& Cookies;
  TAccountStore& Accounts;
  TMessageStore& Messages;
  TRateLimiter MessageRate;
  TConnectionSet Set{"session"};
  std::map<const TConnection*, TUser> Users;
  std::map<std::uint32_t, TUser*> OnlineUsers;
};

}  // namespace icq::server
