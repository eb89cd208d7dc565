// The logged-in service: the cookie, the sign-on, the commands of signed-on users and
// their presence as their contacts see it.
#pragma once

#include "tools/server/Answers.h"
#include "tools/server/Connection.h"
#include "tools/server/ContactRequests.h"
#include "tools/server/DetailsStore.h"
#include "tools/server/PasswordWork.h"
#include "tools/server/RateLimiter.h"

#include "icqworks/PacketBuffer.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string_view>

class QTcpSocket;

namespace icq::server {

class TAccountStore;
class TContactStore;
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
                  TContactStore& Contacts, const TMessageLimits& Limits = {});

  /// Takes a newly accepted socket over and greets it.
  void Accept(QTcpSocket* Socket);
  std::size_t Connections() const { return Set.Size(); }
  /// Limits of the connections accepted from now on; Freed runs when one has been released.
  void Configure(const TConnectionLimits& Limits, std::function<void()> Freed) {
    Set.Configure(Limits, std::move(Freed));
  }
  /// Accounts currently signed on (client ready received).
  std::size_t Online() const { return OnlineUsers.size(); }
  /// Keeps the MD5 of a changed password for the MD5 login (the server runs with it on).
  void KeepMd5Secrets(bool On) { Md5SecretsKept = On; }
  /// Cost of the Argon2id records that password changes make.
  void SetHashCost(const THashCost& Cost) { HashCost = Cost; }

 private:
  struct TUser {
    TConnection* Connection = nullptr;
    bool Authorized = false;
    bool IsOnline = false;
    TPresence Presence;
    /// The client-side contact list and privacy lists (0x03/0x04, 0x09/0x05, 0x09/0x07).
    std::set<std::uint32_t> Contacts;
    std::set<std::uint32_t> Visible;
    std::set<std::uint32_t> Invisible;
    /// The server-stored list's contacts, permit and deny entries, as account numbers.
    std::set<std::uint32_t> StoredContacts;
    std::set<std::uint32_t> StoredPermit;
    std::set<std::uint32_t> StoredDeny;
    /// Whether adding this account needs a grant, and whom it granted.
    bool AuthRequired = true;
    std::set<std::uint32_t> Grantees;
    /// The signed-on accounts that were told this user is online.
    std::set<std::uint32_t> SeenBy;
    /// The newest stored message delivered to this connection (0: none).
    std::int64_t DeliveredUpTo = 0;
  };

  void HandleFrame(TUser& User, const TFrame& Frame);
  void HandleCookie(TUser& User, std::string_view Data);
  void HandleCommand(TUser& User, const TSnacHeader& Snac, std::string_view Body);
  /// Answers the request with its family's error command carrying Code; Why is logged.
  void Refuse(TUser& User, const TSnacHeader& Snac, std::uint16_t Code, const std::string& Why);
  void Ended(TConnection& Connection);

  // Presence (Presence.cpp).
  /// The user has signed on: its watchers hear of it, it hears of its online contacts and
  /// receives the authorization requests waiting for it.
  void GoOnline(TUser& User);
  /// The user has left: those told it was online hear of it.
  void GoOffline(TUser& User);
  /// Watcher has User on one of its lists.
  static bool Lists(const TUser& Watcher, std::uint32_t UIN);
  /// Watcher may see User online: on its lists, granted where required, not denied, and
  /// while User is invisible, permitted.
  static bool MaySee(const TUser& Watcher, const TUser& User);
  /// Tells every signed-on account what it may now see of User: online where it may
  /// (again, when Always: a status change), offline where it may no longer.
  void Reconsider(TUser& User, bool Always);
  /// The same for what Watcher may now see of every other signed-on account.
  void ReconsiderWatcher(TUser& Watcher);
  /// Contacts were added to the client-side list.
  void AddContacts(TUser& User, const std::vector<std::uint32_t>& UINs);
  /// 0x09/0x05 to 0x09/0x08: entries added to or removed from the privacy lists.
  void ChangePrivacy(TUser& User, const TSnacHeader& Snac, std::string_view Body);

  // The server-stored list and authorization (Contacts.cpp).
  /// Reads the user's stored lists, grants and authorization flag; false when the
  /// database fails.
  bool LoadContacts(TUser& User);
  void HandleListCommand(TUser& User, const TSnacHeader& Snac, std::string_view Body);
  void SendList(TUser& User, std::uint32_t ReqID);
  void ChangeList(TUser& User, const TSnacHeader& Snac, std::string_view Body);
  /// The code one item of an add (0x08), update (0x09) or delete (0x0A) gets; nothing
  /// when the database failed. Added: an account that needs no grant was added.
  std::optional<std::uint16_t> ChangeItem(TUser& User, std::uint16_t SubType, const TListItem& Item, bool& Added);
  void HandleAuthRequest(TUser& User, const TSnacHeader& Snac, std::string_view Body);
  void HandleAuthReply(TUser& User, const TSnacHeader& Snac, std::string_view Body);
  /// The user's connection is closed for a failure of the database.
  void DatabaseFailed(TUser& User, const std::string& Why);

  // Messaging (Messaging.cpp).
  /// 0x04/0x06: relays the message, keeps it for an offline recipient, or refuses it.
  void HandleMessage(TUser& User, const TSnacHeader& Snac, std::string_view Body);
  /// 0x04/0x0B: the acknowledgement goes back to the message's sender when online.
  void HandleMessageAck(TUser& User, const TSnacHeader& Snac, std::string_view Body);
  /// 0x15/0x02 types 0x3C and 0x3E: the stored messages, and their deletion.
  void DeliverStoredMessages(TUser& User, const TSnacHeader& Snac, const TMetaRequest& Request);
  void DeleteStoredMessages(TUser& User);

  // Directory and account (Directory.cpp).
  /// 0x15/0x02 type 0x07D0: details, searches, saves, the password change, the deletion.
  void HandleDirectory(TUser& User, const TSnacHeader& Snac, std::string_view Body);
  /// The new password's hash is ready: store it and answer.
  void FinishPasswordChange(std::uint64_t Id, std::uint32_t UIN, std::uint16_t MetaSeq, std::uint32_t RequestId,
                            std::optional<TPasswordHash> Hash, const QByteArray& Md5Secret);
  /// The hash of the password given for a deletion is ready: compare, remove and answer.
  void FinishDeletion(std::uint64_t Id, std::uint32_t UIN, std::uint16_t MetaSeq, std::uint32_t RequestId,
                      bool Match);
  // ---- End of directory and account

  TCookieJar& Cookies;
  TAccountStore& Accounts;
  TMessageStore& Messages;
  TContactStore& ContactLists;
  TRateLimiter MessageRate;
  TConnectionSet Set{"session"};
  std::map<const TConnection*, TUser> Users;
  std::map<std::uint32_t, TUser*> OnlineUsers;
  TDetailsStore Details{Accounts};
  /// Password checks of account deletions, per account.
  TRateLimiter DeleteAttempts{5, std::chrono::minutes(1)};
  /// Declared last: destroyed first, so no hash arrives for a service gone.
  TPasswordWork Hashing;
  bool Md5SecretsKept = false;
  THashCost HashCost;
};

}  // namespace icq::server
