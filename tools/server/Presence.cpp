// Presence on the logged-in service: who is online, and who may hear of it.
#include "tools/server/SessionService.h"

#include "tools/server/ContactAnswers.h"
#include "tools/server/ContactStore.h"
#include "tools/server/Requests.h"

namespace icq::server {
namespace {

/// As many contacts as the contact rights announce.
constexpr std::size_t MaxContacts = 600;
/// As many entries of each privacy list as the privacy rights announce.
constexpr std::size_t MaxPrivacyEntries = 160;
/// The status flag of an invisible user.
constexpr std::uint32_t StatusInvisible = 0x0100;

}  // namespace

// A UIN counts as listed when it is in either the session's contacts or the server-stored contact
// list.
bool TSessionService::Lists(const TUser& Watcher, std::uint32_t UIN) {
  return Watcher.Contacts.count(UIN) != 0 || Watcher.StoredContacts.count(UIN) != 0;
}

// Checked in order: never oneself; the watcher must list the user; an auth-required user must have
// granted the watcher; the user's invisible or stored deny list hides; and a user with the
// invisible status flag shows only to watchers on their visible or stored permit lists.
bool TSessionService::MaySee(const TUser& Watcher, const TUser& User) {
  const std::uint32_t watcher = Watcher.Presence.UIN;
  if (&Watcher == &User || watcher == User.Presence.UIN) return false;
  if (!Lists(Watcher, User.Presence.UIN)) return false;
  if (User.AuthRequired && User.Grantees.count(watcher) == 0) return false;
  if (User.Invisible.count(watcher) != 0 || User.StoredDeny.count(watcher) != 0) return false;
  if ((User.Presence.Status & StatusInvisible) != 0)
    return User.Visible.count(watcher) != 0 || User.StoredPermit.count(watcher) != 0;
  return true;
}

// Brings every online watcher's view of User in line with MaySee, with User.SeenBy recording who
// was told online. Always resends the online notice to watchers already told; without it only
// changes are sent.
void TSessionService::Reconsider(TUser& User, bool Always) {
  if (!User.IsOnline) return;
  for (auto& [uin, watcher] : OnlineUsers) {
    if (watcher == &User) continue;
    const bool told = User.SeenBy.count(uin) != 0;
    TConnection& connection = *watcher->Connection;
    if (MaySee(*watcher, User)) {
      if (told && !Always) continue;
      connection.Send(BuildUserOnline(User.Presence, connection.Seq));
      User.SeenBy.insert(uin);
    } else if (told) {
      connection.Send(BuildUserOffline(User.Presence.UIN, connection.Seq));
      User.SeenBy.erase(uin);
    }
  }
}

// The mirror of Reconsider: walks every other online user and fixes what Watcher has been told
// about each, as recorded in that user's SeenBy.
void TSessionService::ReconsiderWatcher(TUser& Watcher) {
  if (!Watcher.IsOnline) return;
  const std::uint32_t uin = Watcher.Presence.UIN;
  TConnection& connection = *Watcher.Connection;
  for (auto& [id, user] : OnlineUsers) {
    if (user == &Watcher) continue;
    const bool told = user->SeenBy.count(uin) != 0;
    if (MaySee(Watcher, *user)) {
      if (told) continue;
      connection.Send(BuildUserOnline(user->Presence, connection.Seq));
      user->SeenBy.insert(uin);
    } else if (told) {
      // A contact taken off the watcher's lists just drops out of sight.
      if (Lists(Watcher, id)) connection.Send(BuildUserOffline(id, connection.Seq));
      user->SeenBy.erase(uin);
    }
  }
}

void TSessionService::GoOnline(TUser& User) {
  const std::uint32_t uin = User.Presence.UIN;
  if (const auto it = OnlineUsers.find(uin); it != OnlineUsers.end() && it->second != &User) {
    // One connection per account: the older one gives way.
    TUser& older = *it->second;
    GoOffline(older);
    older.Connection->Send(BuildServerClose(older.Connection->Seq));
    older.Connection->Close("signed on elsewhere");
  }
  // IsOnline is set first because both Reconsider passes return at once for a user who is not
  // online.
  User.IsOnline = true;
  OnlineUsers[uin] = &User;
  User.Connection->Log("signed on as " + std::to_string(uin));
  Reconsider(User, true);
  ReconsiderWatcher(User);
  std::vector<TAuthRequest> waiting;
  // Stored authorization requests are delivered at every sign-on; a store failure goes to
  // DatabaseFailed and no notices are sent.
  if (ContactLists.Pending(uin, waiting) != TStoreResult::Ok) {
    DatabaseFailed(User, ContactLists.Error());
    return;
  }
  for (const TAuthRequest& request : waiting) {
    User.Connection->Send(BuildAuthRequestNotice(request.Requester, request.Reason, User.Connection->Seq));
  }
}

void TSessionService::GoOffline(TUser& User) {
  if (!User.IsOnline) return;
  User.IsOnline = false;
  const std::uint32_t uin = User.Presence.UIN;
  // Only an entry that points at this User is removed; an entry for the same UIN that points
  // elsewhere stays.
  if (const auto it = OnlineUsers.find(uin); it != OnlineUsers.end() && it->second == &User) OnlineUsers.erase(it);
  // Offline notices go only to watchers in SeenBy that are still online.
  for (const std::uint32_t watcher : User.SeenBy) {
    const auto it = OnlineUsers.find(watcher);
    if (it == OnlineUsers.end()) continue;
    it->second->Connection->Send(BuildUserOffline(uin, it->second->Connection->Seq));
  }
  User.SeenBy.clear();
  // Also removes this UIN as a watcher from everyone else's SeenBy, so a later sign-on starts with
  // nobody marked as told.
  for (auto& [id, other] : OnlineUsers) other->SeenBy.erase(uin);
}

void TSessionService::AddContacts(TUser& User, const std::vector<std::uint32_t>& UINs) {
  for (const std::uint32_t uin : UINs) {
    // The cap counts session contacts only. Once it is reached the rest of UINs is ignored, but
    // those added before still take effect through ReconsiderWatcher; a duplicate does not grow
    // the set.
    if (User.Contacts.size() >= MaxContacts) {
      User.Connection->Log("contact list full");
      break;
    }
    User.Contacts.insert(uin);
  }
  ReconsiderWatcher(User);
}

void TSessionService::ChangePrivacy(TUser& User, const TSnacHeader& Snac, std::string_view Body) {
  const std::uint16_t SubType = Snac.SubType;
  std::vector<std::uint32_t> uins;
  if (!ParseUinList(Body, uins)) return Refuse(User, Snac, ErrorBadRequest, "unreadable privacy list");
  // Subtypes up to 0x0006 edit Visible and higher ones Invisible; 0x0005 and 0x0007 add, and any
  // other subtype removes. Example: 0x0008 removes from Invisible.
  std::set<std::uint32_t>& list = SubType <= 0x0006 ? User.Visible : User.Invisible;
  const bool add = SubType == 0x0005 || SubType == 0x0007;
  for (const std::uint32_t uin : uins) {
    if (!add) {
      list.erase(uin);
    } else if (list.size() < MaxPrivacyEntries) {
      list.insert(uin);
    } else {
      Refuse(User, Snac, ErrorListOverflow, "privacy list full");
      break;
    }
  }
  // The privacy lists only change what others may see of User, so only Reconsider runs, without
  // Always, sending just the differences.
  Reconsider(User, false);
}

}  // namespace icq::server
