// The logged-in service: cookie check, the sign-on answers and the commands it acts on.
#include "tools/server/SessionService.h"

#include "tools/server/Cookies.h"
#include "tools/server/DirectoryRequests.h"
#include "tools/server/Requests.h"

#include <algorithm>
#include <ctime>

namespace icq::server {
namespace {

// Meta request types recognized inside family 0x15 subtype 0x02 and dispatched in HandleCommand.
constexpr std::uint16_t MetaOfflineMessages = 0x003C;
constexpr std::uint16_t MetaDeleteOfflineMessages = 0x003E;

// The pair is printed in decimal for the logs: family 0x13, subtype 0x08 gives "19/8".
std::string Pair(const TSnacHeader& Snac) {
  return std::to_string(Snac.Family) + "/" + std::to_string(Snac.SubType);
}

}  // namespace

// The message rate limiter is built from the limits, by default 30 messages per 10-second window;
// the shared references must outlive the service.
TSessionService::TSessionService(TCookieJar& Cookies, TAccountStore& Accounts, TMessageStore& Messages,
                                 TContactStore& Contacts, const TMessageLimits& Limits)
    : Cookies(Cookies),
      Accounts(Accounts),
      Messages(Messages),
      ContactLists(Contacts),
      MessageRate(Limits.MessagesPerWindow, Limits.Window) {
  // When a connection ends, its user record goes offline and is removed.
  Set.OnEnded = [this](TConnection& Connection) { Ended(Connection); };
}

void TSessionService::Accept(QTcpSocket* Socket) {
  TConnection* added = Set.Add(Socket);
  // When the connection set refuses the socket, no user record is made for it.
  if (!added) return;
  TConnection& connection = *added;
  // The record is keyed by the connection's address and created before Start, so the first frame
  // already finds it.
  TUser& user = Users[&connection];
  user.Connection = &connection;
  connection.OnFrame = [this](TConnection& Sender, const TFrame& Frame) {
    // The user is looked up again for each frame rather than captured, so a frame arriving after
    // Ended erased the record is dropped.
    const auto it = Users.find(&Sender);
    if (it != Users.end()) HandleFrame(it->second, Frame);
  };
  connection.Start();
}

void TSessionService::Ended(TConnection& Connection) {
  const auto it = Users.find(&Connection);
  if (it == Users.end()) return;
  // GoOffline runs while the record still exists, so the accounts that were told it was online can
  // still be reached through it.
  GoOffline(it->second);
  Users.erase(it);
}

void TSessionService::HandleFrame(TUser& User, const TFrame& Frame) {
  TConnection& connection = *User.Connection;
  // Before a cookie is accepted, channel 1 carries the cookie, channel 4 closes politely, channel
  // 5 is ignored and anything else aborts.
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
  // Once authorized, channel 2 carries commands, channel 4 closes, a repeated channel 1 aborts and
  // every other channel is ignored.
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
  // A cookie that yields no account gets the server close frame before the connection is closed.
  const auto uin = Cookies.Redeem(cookie);
  if (!uin) {
    connection.Send(BuildServerClose(connection.Seq));
    connection.Close("unknown or expired cookie");
    return;
  }
  // Authorized is set before the contacts load; when LoadContacts fails, the family list is never
  // sent.
  User.Authorized = true;
  connection.SignedOn();
  User.Presence.UIN = *uin;
  User.Presence.ExternalIP = connection.PeerIPv4();
  // The sign-on time is the current Unix time cut to 32 bits.
  User.Presence.SignOnTime = static_cast<std::uint32_t>(std::time(nullptr));
  if (!LoadContacts(User)) return;
  connection.Log("cookie of " + std::to_string(*uin) + " accepted");
  connection.Send(BuildFamilyList(connection.Seq));
}

void TSessionService::Refuse(TUser& User, const TSnacHeader& Snac, std::uint16_t Code, const std::string& Why) {
  TConnection& connection = *User.Connection;
  connection.Log("refused " + Pair(Snac) + " (" + std::to_string(Code) + "): " + Why);
  // The error goes back in the request's own family, echoing its request id.
  connection.Reply(BuildFamilyError(Snac.Family, Code, connection.Seq), Snac.ReqID);
}

void TSessionService::HandleCommand(TUser& User, const TSnacHeader& Snac, std::string_view Body) {
  TConnection& connection = *User.Connection;
  // Every builder below takes this reference, so all replies advance the connection's one sequence
  // counter.
  std::uint16_t& seq = connection.Seq;
  const auto& served = ServedFamilies();
  if (std::find(served.begin(), served.end(), Snac.Family) == served.end()) {
    // Refused in the family every client speaks.
    connection.Log("refused " + Pair(Snac) + ": family not served");
    // A family this service does not serve is refused in family 0x0001 with ErrorServiceUndefined.
    connection.Reply(BuildFamilyError(0x0001, ErrorServiceUndefined, seq), Snac.ReqID);
    return;
  }
  // The family fills the high 16 bits and the subtype the low: family 0x0004, subtype 0x0006 gives
  // 0x00040006.
  const std::uint32_t pair = std::uint32_t{Snac.Family} << 16 | Snac.SubType;
  switch (pair) {
    case 0x00010017:  // the client's family versions; the message of the day follows
      connection.Reply(BuildServerVersions(seq), Snac.ReqID);
      // The versions answer goes first, then the message of the day is sent unrequested.
      connection.Send(BuildMessageOfTheDay(seq));
      return;
    case 0x00010004:  // a service on another connection: every family served is on this one
      return Refuse(User, Snac, ErrorServiceUnavailable, "no other service to redirect to");
    case 0x00010006:  // rate request
      connection.Reply(BuildRateInfo(seq), Snac.ReqID);
      return;
    case 0x0001000E:  // own information
      connection.Reply(BuildSelfInfo(User.Presence.UIN, User.Presence.Status, User.Presence.SignOnTime, seq),
                       Snac.ReqID);
      return;
    case 0x00020002:
      connection.Reply(BuildLocationRights(seq), Snac.ReqID);
      return;
    case 0x00030002:
      connection.Reply(BuildContactRights(seq), Snac.ReqID);
      return;
    case 0x00040004:
      connection.Reply(BuildMessagingParams(seq), Snac.ReqID);
      return;
    case 0x00090002:  // the last rights request: the sign-on ends with its answer
      connection.Reply(BuildPrivacyRights(seq), Snac.ReqID);
      return;
    case 0x00030004: {  // add contacts
      std::vector<std::uint32_t> uins;
      if (!ParseUinList(Body, uins)) return Refuse(User, Snac, ErrorBadRequest, "unreadable contact list");
      AddContacts(User, uins);
      return;
    }
    case 0x00030005: {  // remove contacts
      std::vector<std::uint32_t> uins;
      if (!ParseUinList(Body, uins)) return Refuse(User, Snac, ErrorBadRequest, "unreadable contact list");
      for (const std::uint32_t uin : uins) User.Contacts.erase(uin);
      // Presence is recomputed only for a signed-on user, since only those take part in watching.
      if (User.IsOnline) ReconsiderWatcher(User);
      return;
    }
    case 0x0001001E: {  // status; the own information tells the client what was set
      TStatusRequest request;
      if (!ParseStatusRequest(Body, request)) return Refuse(User, Snac, ErrorBadRequest, "unreadable status");
      // An empty direct-connection block keeps the previous one, and the status changes only when
      // the request carries one; the own information is answered either way.
      if (!request.DirectInfo.empty()) User.Presence.DirectInfo = request.DirectInfo;
      if (request.HasStatus) User.Presence.Status = request.Status;
      connection.Reply(BuildSelfInfo(User.Presence.UIN, User.Presence.Status, User.Presence.SignOnTime, seq),
                       Snac.ReqID);
      // Always is true so that watchers who already see the user online still receive the new
      // status.
      if (request.HasStatus && User.IsOnline) Reconsider(User, true);
      return;
    }
    case 0x00010002:  // client ready
      // A second client-ready on the same connection does nothing.
      if (!User.IsOnline) GoOnline(User);
      return;
    case 0x00150002: {  // information service
      TMetaRequest request;
      if (!ParseMetaRequest(Body, request))
        return Refuse(User, Snac, ErrorBadRequest, "unreadable information request");
      if (request.Type == MetaOfflineMessages) return DeliverStoredMessages(User, Snac, request);
      if (request.Type == MetaDeleteOfflineMessages) return DeleteStoredMessages(User);
      if (request.Type == MetaDirectory) return HandleDirectory(User, Snac, Body);
      // Meta types other than the three above are refused as not supported.
      return Refuse(User, Snac, ErrorNotSupported, "information request " + std::to_string(request.Type));
    }
    case 0x00040006:
      HandleMessage(User, Snac, Body);
      return;
    case 0x0004000B:
      HandleMessageAck(User, Snac, Body);
      return;
    case 0x00090005:  // visible list: add
    case 0x00090006:  // visible list: remove
    case 0x00090007:  // invisible list: add
    case 0x00090008:  // invisible list: remove
      // All four privacy changes go to ChangePrivacy, which tells them apart by the subtype in
      // Snac.
      ChangePrivacy(User, Snac, Body);
      return;
    // Settings the protocol does not answer: taken as given.
    case 0x00010008:  // rate acknowledgement
    case 0x00020004:  // capabilities
    case 0x00040002:  // messaging parameters
      return;
    default:
      // Any family 0x0013 subtype not matched above goes to the list handler; everything else left
      // is refused.
      if (Snac.Family == 0x0013) return HandleListCommand(User, Snac, Body);
      return Refuse(User, Snac, ErrorNotSupported, "not carried out here");
  }
}

}  // namespace icq::server
