// Messaging on the logged-in service: relay between signed-on accounts, acknowledgements,
// and the messages kept for offline accounts.
#include "tools/server/SessionService.h"

#include "tools/server/AccountStore.h"
#include "tools/server/MessageStore.h"
#include "tools/server/Messages.h"
#include "tools/server/Requests.h"

#include <ctime>

namespace icq::server {

// The checks run in order (signed on, rate, readable body, account number), then the message is
// relayed if the recipient is online, and otherwise the account is checked and the message kept.
// Every refusal carries the request's ReqID.
void TSessionService::HandleMessage(TUser& User, const TSnacHeader& Snac, std::string_view Body) {
  TConnection& connection = *User.Connection;
  std::uint16_t& seq = connection.Seq;
  const std::uint32_t from = User.Presence.UIN;
  // Logs the reason and answers the sender with an error frame built on the sender's own sequence.
  auto refuse = [&](std::uint16_t Code, const std::string& Why) {
    connection.Log("message from " + std::to_string(from) + " refused: " + Why);
    connection.Reply(BuildMessageError(Code, Snac.ReqID, seq), Snac.ReqID);
  };
  if (!User.IsOnline) return refuse(ErrorBadRequest, "not signed on");
  // The allowance is counted per sender account, keyed by its number as text, and before the body
  // is read, so unreadable requests use it up too.
  if (!MessageRate.Allow(std::to_string(from))) return refuse(ErrorRateLimit, "too many messages");
  TMessageRequest request;
  if (!ParseMessageRequest(Body, request)) return refuse(ErrorBadRequest, "unreadable message");
  if (request.Recipient == 0) return refuse(ErrorRecipientUnknown, "the recipient is not an account number");

  // An online recipient gets the message whatever its channel and whether storage was asked for.
  if (const auto it = OnlineUsers.find(request.Recipient); it != OnlineUsers.end()) {
    TUser& recipient = *it->second;
    const auto now = static_cast<std::uint32_t>(std::time(nullptr));
    // A sign-on time later than now, as after the clock moves back, gives 0 instead of wrapping
    // around.
    const std::uint32_t online = now >= User.Presence.SignOnTime ? now - User.Presence.SignOnTime : 0;
    const std::string frame =
        BuildIncomingMessage(request.Head, User.Presence, online, request.MessageTlv, recipient.Connection->Seq);
    if (frame.empty()) return refuse(ErrorBadRequest, "too long to relay");
    recipient.Connection->Send(frame);
    return;
  }

  switch (Accounts.Exists(request.Recipient)) {
    case TStoreResult::Ok:
      break;
    case TStoreResult::NotFound:
      return refuse(ErrorRecipientUnknown, "no account " + std::to_string(request.Recipient));
    default:
      // A failure of the database is no answer about the recipient.
      return connection.Close("database error: " + Accounts.Error());
  }
  // Only a plain message that asks for it is kept; anything else needs the recipient online.
  if (request.Channel != 1 || !request.StoreIfOffline)
    return refuse(ErrorRecipientOffline, std::to_string(request.Recipient) + " is offline");
  // substr(4) drops the TLV's type and length, leaving the value that PlainMessageText reads.
  const auto text = PlainMessageText(request.MessageTlv.substr(4));
  if (!text) return refuse(ErrorBadRequest, "no text to keep");
  TStoredMessage message;
  message.Sender = from;
  message.Time = static_cast<std::int64_t>(std::time(nullptr));
  // A kept message is always stored as plain type 1 without flags, whatever the request carried.
  message.Type = 0x0001;
  message.Text = *text;
  switch (Messages.Store(request.Recipient, message)) {
    case TStoreResult::Ok:
      // A kept message gets no reply to the sender, only a log line.
      connection.Log("message from " + std::to_string(from) + " kept for " + std::to_string(request.Recipient));
      return;
    case TStoreResult::Exhausted:
      return refuse(ErrorStoreFull, Messages.Error());
    default:
      return connection.Close("database error: " + Messages.Error());
  }
}

void TSessionService::HandleMessageAck(TUser& User, const TSnacHeader& Snac, std::string_view Body) {
  TMessageAck ack;
  if (!User.IsOnline) return Refuse(User, Snac, ErrorBadRequest, "acknowledgement before signing on");
  if (!ParseMessageAck(Body, ack)) return Refuse(User, Snac, ErrorBadRequest, "unreadable acknowledgement");
  const auto it = OnlineUsers.find(ack.Sender);
  // No refusal goes to the acknowledging client when the original sender is not signed on.
  if (it == OnlineUsers.end()) return;  // the sender has left: nobody waits for it
  TConnection& sender = *it->second->Connection;
  const std::string frame = BuildRelayedAck(ack.Head, User.Presence.UIN, ack.Rest, sender.Seq);
  // An acknowledgement too long for one frame is dropped without telling either side.
  if (!frame.empty()) sender.Send(frame);
}

void TSessionService::DeliverStoredMessages(TUser& User, const TSnacHeader& Snac, const TMetaRequest& Request) {
  TConnection& connection = *User.Connection;
  const std::uint32_t uin = User.Presence.UIN;
  std::vector<TStoredMessage> stored;
  if (Messages.Pending(uin, stored) != TStoreResult::Ok) {
    // Never told as "no message": the messages stay kept for a later sign-on.
    connection.Close("database error: " + Messages.Error());
    return;
  }
  for (const TStoredMessage& message : stored) {
    const std::string frame = BuildOfflineMessage(uin, Request.Sequence, Snac.ReqID, message, connection.Seq);
    // A message whose frame does not fit is skipped, and DeliveredUpTo does not move to its Id.
    if (frame.empty()) continue;
    connection.Reply(frame, Snac.ReqID);
    // DeliveredUpTo ends at the Id of the last message replied, and DeleteStoredMessages deletes
    // every kept message of this account whose Id is up to it.
    User.DeliveredUpTo = message.Id;
  }
  if (!stored.empty()) connection.Log(std::to_string(stored.size()) + " stored messages delivered");
  // The end frame is sent even when no message was kept, so the client always gets an answer to
  // its request.
  connection.Reply(BuildOfflineMessagesEnd(uin, Request.Sequence, Snac.ReqID, connection.Seq), Snac.ReqID);
}

void TSessionService::DeleteStoredMessages(TUser& User) {
  // 0 means nothing was delivered since the last deletion; no database call is made then.
  if (User.DeliveredUpTo == 0) return;
  if (Messages.Delete(User.Presence.UIN, User.DeliveredUpTo) != TStoreResult::Ok) {
    User.Connection->Close("database error: " + Messages.Error());
    return;
  }
  // Reset after a successful deletion, so a second call does nothing.
  User.DeliveredUpTo = 0;
}

}  // namespace icq::server
