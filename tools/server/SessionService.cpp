// The logged-in service: cookie check, the sign-on answers and the commands it acts on.
#include "tools/server/SessionService.h"

#include "tools/server/Cookies.h"
#include "tools/server/Requests.h"

#include <ctime>

namespace icq::server {
namespace {

constexpr std::uint16_t MetaOfflineMessages = 0x003C;
constexpr std::uint16_t MetaDeleteOfflineMessages = 0x003E;

std::string Pair(const TSnacHeader& Snac) {
  return std::to_string(Snac.Family) + "/" + std::to_string(Snac.SubType);
}

}  // namespace

TSessionService::TSessionService(TCookieJar& Cookies, TAccountStore& Accounts, TMessageStore& Messages,
                                 TContactStore& Contacts, const TMessageLimits& Limits)
    : Cookies(Cookies),
      Accounts(Accounts),
      Messages(Messages),
      ContactLists(Contacts),
      MessageRate(Limits.MessagesPerWindow, Limits.Window) {
  Set.OnEnded = [this](TConnection& Connection) { Ended(Connection); };
}

void TSessionService::Accept(QTcpSocket* Socket) {
  TConnection* added = Set.Add(Socket);
  if (!added) return;
  TConnection& connection = *added;
  TUser& user = Users[&connection];
  user.Connection = &connection;
  connection.OnFrame = [this](TConnection& Sender, const TFrame& Frame) {
    const auto it = Users.find(&Sender);
    if (it != Users.end()) HandleFrame(it->second, Frame);
  };
  connection.Start();
}

void TSessionService::Ended(TConnection& Connection) {
  const auto it = Users.find(&Connection);
  if (it == Users.end()) return;
  GoOffline(it->second);
  Users.erase(it);
}

void TSessionService::HandleFrame(TUser& User, const TFrame& Frame) {
  TConnection& connection = *User.Connection;
  if (!User.Authorized) {
    if (Frame.Channel == 1) {
      HandleCookie(User, Frame.Data);
    } else if (Frame.Channel == 4) {
      connection.Close("client said goodbye");
    } else if (Frame.Channel != 5) {
      connection.Abort("command before the cookie");
    }
    return;
  }
  switch (Frame.Channel) {
    case 2: {
      TSnacHeader snac;
      std::string_view body;
      if (!ParseSnac(Frame.Data, snac, body)) {
        connection.Abort("command shorter than its header");
        return;
      }
      HandleCommand(User, snac, body);
      return;
    }
    case 4:
      connection.Close("client said goodbye");
      return;
    case 1:
      connection.Abort("second sign-on frame");
      return;
    default:
      return;
  }
}

void TSessionService::HandleCookie(TUser& User, std::string_view Data) {
  TConnection& connection = *User.Connection;
  std::string cookie;
  if (!ParseCookieRequest(Data, cookie)) {
    connection.Abort("unreadable cookie request");
    return;
  }
  const auto uin = Cookies.Redeem(cookie);
  if (!uin) {
    connection.Send(BuildServerClose(connection.Seq));
    connection.Close("unknown or expired cookie");
    return;
  }
  User.Authorized = true;
  connection.SignedOn();
  User.Presence.UIN = *uin;
  User.Presence.ExternalIP = connection.PeerIPv4();
  User.Presence.SignOnTime = static_cast<std::uint32_t>(std::time(nullptr));
  if (!LoadContacts(User)) return;
  connection.Log("cookie of " + std::to_string(*uin) + " accepted");
  connection.Send(BuildFamilyList(connection.Seq));
}

void TSessionService::HandleCommand(TUser& User, const TSnacHeader& Snac, std::string_view Body) {
  TConnection& connection = *User.Connection;
  std::uint16_t& seq = connection.Seq;
  const std::uint32_t pair = std::uint32_t{Snac.Family} << 16 | Snac.SubType;
  switch (pair) {
    case 0x00010017:  // the client's family versions
      connection.Send(BuildServerVersions(seq));
      connection.Send(BuildMessageOfTheDay(seq));
      return;
    case 0x00010006:  // rate request
      connection.Send(BuildRateInfo(seq));
      return;
    case 0x0001000E:  // own information
      connection.Send(BuildSelfInfo(User.Presence.UIN, User.Presence.Status, User.Presence.SignOnTime, seq));
      return;
    case 0x00020002:
      connection.Send(BuildLocationRights(seq));
      return;
    case 0x00030002:
      connection.Send(BuildContactRights(seq));
      return;
    case 0x00040004:
      connection.Send(BuildMessagingParams(seq));
      return;
    case 0x00090002:  // the last rights request: the sign-on ends with its answer
      connection.Send(BuildPrivacyRights(seq));
      return;
    case 0x00030004: {  // add contacts
      std::vector<std::uint32_t> uins;
      if (!ParseUinList(Body, uins)) {
        connection.Abort("unreadable contact list");
        return;
      }
      AddContacts(User, uins);
      return;
    }
    case 0x00030005: {  // remove contacts
      std::vector<std::uint32_t> uins;
      if (!ParseUinList(Body, uins)) {
        connection.Abort("unreadable contact list");
        return;
      }
      for (const std::uint32_t uin : uins) User.Contacts.erase(uin);
      if (User.IsOnline) ReconsiderWatcher(User);
      return;
    }
    case 0x0001001E: {  // status
      TStatusRequest request;
      if (!ParseStatusRequest(Body, request)) {
        connection.Abort("unreadable status");
        return;
      }
      if (!request.DirectInfo.empty()) User.Presence.DirectInfo = request.DirectInfo;
      if (request.HasStatus) {
        User.Presence.Status = request.Status;
        if (User.IsOnline) Reconsider(User, true);
      }
      return;
    }
    case 0x00010002:  // client ready
      if (!User.IsOnline) GoOnline(User);
      return;
    case 0x00150002: {  // information service
      TMetaRequest request;
      if (!ParseMetaRequest(Body, request)) {
        connection.Abort("unreadable information request");
        return;
      }
      if (request.Type == MetaOfflineMessages) DeliverStoredMessages(User, Snac, request);
      if (request.Type == MetaDeleteOfflineMessages) DeleteStoredMessages(User);
      return;
    }
    case 0x00040006:
      HandleMessage(User, Snac, Body);
      return;
    case 0x0004000B:
      HandleMessageAck(User, Body);
      return;
    case 0x00090005:  // visible list: add
    case 0x00090006:  // visible list: remove
    case 0x00090007:  // invisible list: add
    case 0x00090008:  // invisible list: remove
      ChangePrivacy(User, Snac.SubType, Body);
      return;
    case 0x00010008:  // rate acknowledgement
    case 0x00020004:  // capabilities
    case 0x00040002:  // messaging parameters
      return;
    default:
      if (Snac.Family == 0x0013) {
        HandleListCommand(User, Snac, Body);
        return;
      }
      connection.Log("ignored command " + Pair(Snac));
      return;
  }
}

}  // namespace icq::server
