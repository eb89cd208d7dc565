// Presence on the logged-in service: who is online, and who hears of it.
#include "tools/server/SessionService.h"

namespace icq::server {
namespace {

/// As many contacts as the contact rights announce.
constexpr std::size_t MaxContacts = 600;

}  // namespace

void TSessionService::GoOnline(TUser& User) {
  const std::uint32_t uin = User.Presence.UIN;
  if (const auto it = OnlineUsers.find(uin); it != OnlineUsers.end() && it->second != &User) {
    // One connection per account: the older one gives way.
    TUser& older = *it->second;
    GoOffline(older);
    older.Connection->Send(BuildServerClose(older.Connection->Seq));
    older.Connection->Close("signed on elsewhere");
  }
  User.IsOnline = true;
  OnlineUsers[uin] = &User;
  User.Connection->Log("signed on as " + std::to_string(uin));
  AnnounceStatus(User);
  for (const std::uint32_t contact : User.Contacts) {
    const auto it = OnlineUsers.find(contact);
    if (it != OnlineUsers.end() && it->second != &User) {
      User.Connection->Send(BuildUserOnline(it->second->Presence, User.Connection->Seq));
    }
  }
}

void TSessionService::GoOffline(TUser& User) {
  if (!User.IsOnline) return;
  User.IsOnline = false;
  const std::uint32_t uin = User.Presence.UIN;
  if (const auto it = OnlineUsers.find(uin); it != OnlineUsers.end() && it->second == &User) OnlineUsers.erase(it);
  for (auto& [id, watcher] : OnlineUsers) {
    if (watcher->Contacts.count(uin) != 0) {
      watcher->Connection->Send(BuildUserOffline(uin, watcher->Connection->Seq));
    }
  }
}

void TSessionService::AnnounceStatus(const TUser& User) {
  const std::uint32_t uin = User.Presence.UIN;
  for (auto& [id, watcher] : OnlineUsers) {
    if (watcher != &User && watcher->Contacts.count(uin) != 0) {
      watcher->Connection->Send(BuildUserOnline(User.Presence, watcher->Connection->Seq));
    }
  }
}

void TSessionService::AddContacts(TUser& User, const std::vector<std::uint32_t>& UINs) {
  for (const std::uint32_t uin : UINs) {
    if (User.Contacts.size() >= MaxContacts) {
      User.Connection->Log("contact list full");
      return;
    }
    const bool added = User.Contacts.insert(uin).second;
    if (!added || !User.IsOnline) continue;
    const auto it = OnlineUsers.find(uin);
    if (it != OnlineUsers.end() && it->second != &User) {
      User.Connection->Send(BuildUserOnline(it->second->Presence, User.Connection->Seq));
    }
  }
}

}  // namespace icq::server
