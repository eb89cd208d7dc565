// The client object: settings, account data, events, and the start of registration and login.
#pragma once

#include "client/ICQNet.h"
#include "direct/DirectManager.h"
#include "icqworks/ContactRequests.h"
#include "icqworks/DirectoryRequests.h"
#include "icqworks/MessageRequests.h"
#include "icqworks/PacketBuffer.h"
#include "net/LifeGuard.h"
#include "net/MyTimer.h"
#include "net/ProxySettings.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace icq {

/// Error kind of the connection time-out, and its message.
inline constexpr std::uint8_t TimeOutErrorKind = 5;
/// Error kind of a refusal by the login server (bad password, too many logins).
inline constexpr std::uint8_t LoginErrorKind = 6;

// ---- Messaging
/// A contact's offer to send a file, handed to `OnFileOffer`.
struct TFTRequestRec {
  /// Always 1.
  std::uint8_t Kind = 1;
  /// Bytes 0 to 3 of the message cookie, big-endian.
  std::uint32_t CookieHigh = 0;
  /// Bytes 4 and 5 of the message cookie, big-endian.
  std::uint32_t CookieLow = 0;
  /// The sender's account number.
  std::uint32_t UIN = 0;
  std::string Description;
  std::string FileName;
  std::uint32_t FileSize = 0;
  /// The message's sequence field.
  std::uint16_t Sequence = 0;
};
// ---- End of messaging

// ---- Contacts and presence
/// Bounds of a server-stored list that comes in several frames (see `OnStoredContacts`):
/// four times the server's own 1000-item limit, and room for every name and nickname of
/// so many items at 255 bytes each.
inline constexpr std::size_t MaxStoredListItems = 4096;
inline constexpr std::size_t MaxStoredListText = 2 * 255 * MaxStoredListItems;

/// One contact (or visible, invisible or ignored entry) of the server-stored list, handed
/// to `OnStoredContacts`. Texts are Windows-1252.
struct TServerListItem {
  /// The entry's name read as an account number (0 when it is not a number).
  std::uint32_t UIN = 0;
  /// Its nickname (at most 255 bytes), empty when it has none.
  std::string Nick;
  /// ItemTypeContact, ItemTypeVisible, ItemTypeInvisible or ItemTypeIgnored.
  std::uint16_t ItemType = 0;
  std::uint16_t ItemID = 0;
  std::uint16_t GroupID = 0;
  /// The name of its group (at most 255 bytes), empty when the group was not in the list.
  std::string GroupName;
};
// ---- End of contacts and presence

/// The application's side of the ICQ server: registers a new account number, or logs in
/// and signs on, and reports everything through events.
///
/// Use: create it on the thread that runs the event loop, set the settings (and, for a
/// login, `UIN`, `Password`, `Status` and the lists), hook the events, then call
/// `RegisterUIN` or `Login`. Both return at once; the outcome arrives as events. The
/// settings take effect at the next `RegisterUIN` or `Login`.
///
/// Events are fired only when set; Sender is always this client. A failure is `OnError`
/// (kind and English message; `LastError` keeps the message and `LastErrorCode` the
/// operating system's error behind it), followed by
/// `OnConnectionLost` when it ends the connection attempt. The client may be destroyed
/// from inside any of its events: it touches nothing of itself afterwards. Destroying it
/// closes its connection without firing any event.
class TICQClient : public TProxySettings {
 public:
  using TNotifyEvent = std::function<void(TICQClient* Sender)>;
  /// Buffer holds one whole frame (header included) and is valid only during the call.
  using TPacketLogEvent =
      std::function<void(TICQClient* Sender, const std::uint8_t* Buffer, std::uint32_t Len, bool Incoming)>;
  /// UIN is an account number as decimal text.
  using TUINEvent = std::function<void(TICQClient* Sender, const std::string& UIN)>;
  using TErrorEvent = std::function<void(TICQClient* Sender, std::uint8_t Kind, const std::string& Message)>;

  // ---- Messaging: texts are Windows-1252, account numbers decimal text.
  /// Msg, then the sender's UIN.
  using TMessageEvent = std::function<void(TICQClient* Sender, const std::string& Msg, const std::string& UIN)>;
  using TUrlEvent = std::function<void(TICQClient* Sender, const std::string& Description, const std::string& URL,
                                       const std::string& UIN)>;
  /// List holds name=value lines, account number=nick; the handler owns it.
  using TContactsEvent =
      std::function<void(TICQClient* Sender, const std::string& UIN, std::vector<std::string> List)>;
  using TContactsRequestEvent =
      std::function<void(TICQClient* Sender, const std::string& UIN, const std::string& Reason)>;
  /// The values of the SMS's source, sender and time tags, and its text.
  using TSmsEvent = std::function<void(TICQClient* Sender, const std::string& Source, const std::string& SmsSender,
                                       const std::string& Time, const std::string& Text)>;
  /// Request is valid only during the call.
  using TFileOfferEvent = std::function<void(TICQClient* Sender, const TFTRequestRec& Request)>;
  using TOwnInfoSavedEvent = std::function<void(TICQClient* Sender, std::uint8_t Which, bool Success)>;
  using TSmsReportEvent = std::function<void(TICQClient* Sender, const std::string& Source, const std::string& Network,
                                             const std::string& MessageId, bool Deliverable)>;
  /// Id is what `SendAdvancedMessage` returned for the message acknowledged.
  using TMessageAckEvent = std::function<void(TICQClient* Sender, const std::string& UIN, std::uint16_t Id,
                                              std::uint8_t Status, const std::string& Text)>;
  using TAutoReplyEvent = std::function<void(TICQClient* Sender, const std::string& UIN, std::uint16_t Id,
                                             std::uint8_t MsgType, const std::string& Text)>;
  using TMessageErrorEvent = std::function<void(TICQClient* Sender, std::uint16_t Code)>;

  /// A plain message (channel 1, or an advanced or server-relayed text) with a text.
  TMessageEvent OnTextMessage;
  /// A URL message with a text: what came before its first byte 0xFE, and what follows.
  TUrlEvent OnUrlMessage;
  TContactsEvent OnContactsReceived;
  TContactsRequestEvent OnContactsRequested;
  TSmsEvent OnSmsMessage;
  /// Not acknowledged: the offer is the application's to answer.
  TFileOfferEvent OnFileOffer;
  /// Messages kept by the server while the user was offline, delivered after sign-on.
  TMessageEvent OnStoredTextMessage;
  TUrlEvent OnStoredUrlMessage;
  /// The information service refused a request.
  TNotifyEvent OnMetaError;
  /// Which part of the own details was saved (0, 1, 2 or 3), and whether it was.
  TOwnInfoSavedEvent OnOwnInfoSaved;
  TNotifyEvent OnPermissionsChanged;
  TSmsReportEvent OnSmsReport;
  /// The account is deleted; the client then tells the server it is leaving.
  TNotifyEvent OnAccountDeleted;
  TNotifyEvent OnAccountDeleteFailed;
  /// The recipient's client took an advanced message (Status 0 when it was shown).
  TMessageAckEvent OnMessageAck;
  /// The recipient's answer to an automatic-message request, with its text.
  TAutoReplyEvent OnAutoReply;
  /// The server refused a message the client sent (0x04/0x01), with its error code:
  /// 0x0004 recipient offline, 0x0014 recipient unknown, 0x0015 store full, 0x0002 sending
  /// too fast, among others.
  TMessageErrorEvent OnMessageError;
  /// Rich-text message texts are reported as plain text.
  bool ConvertRTF = false;
  /// Sent back when a contact asks for the automatic message.
  std::string AutoReplyText;

  /// Sends Text (Windows-1252) to UIN as a plain message, which the server keeps while
  /// the recipient is offline. False, and nothing sent, when not logged in or when the
  /// text does not fit in one frame. Fires `OnPacketLog`, whose handler may destroy the
  /// client.
  bool SendMessage(std::uint32_t UIN, std::string_view Text);
  /// Sends an advanced message of MsgType to UIN: MsgTypeText, MsgTypeUrl (Text being the
  /// description, the byte 0xFE and the address), or a request for the automatic message
  /// (MsgTypeGetAway to MsgTypeGetFreeForChat, with an empty Text). Returns the message's
  /// Id, which its `OnMessageAck` or `OnAutoReply` carries back; nothing, and nothing sent,
  /// when not logged in, when MsgType is none of those, when an automatic-message request
  /// has a text, or when the text does not fit in one frame.
  std::optional<std::uint16_t> SendAdvancedMessage(std::uint32_t UIN, std::uint8_t MsgType, std::string_view Text);
  // ---- End of messaging

  // ---- Contacts and presence: account numbers are decimal text, texts Windows-1252.
  using TContactStatusEvent = std::function<void(TICQClient* Sender, const std::string& UIN, std::uint32_t Status)>;
  /// The contact's direct-connection port, internal and external addresses (dotted, 0.0.0.0
  /// when not given) and the low byte of its protocol version.
  using TContactNetInfoEvent =
      std::function<void(TICQClient* Sender, const std::string& UIN, std::uint16_t Port, const std::string& InternalIP,
                         const std::string& ExternalIP, std::uint8_t ProtocolVersion)>;
  using TAuthRequestEvent =
      std::function<void(TICQClient* Sender, const std::string& UIN, const std::string& Reason)>;
  using TAuthReplyEvent =
      std::function<void(TICQClient* Sender, const std::string& UIN, bool Granted, const std::string& Reason)>;
  /// The handler owns List.
  using TStoredContactsEvent = std::function<void(TICQClient* Sender, std::vector<TServerListItem> List)>;
  using TListChangeEvent = std::function<void(TICQClient* Sender, std::uint16_t ErrorCode)>;

  /// A contact came online or changed its status; `OnContactNetInfo` follows.
  TContactStatusEvent OnContactStatus;
  TContactNetInfoEvent OnContactNetInfo;
  /// Somebody added the user to their list.
  TUINEvent OnAddedByContact;
  /// Somebody asks for the user's authorization. Nothing is answered for the application:
  /// it answers with `SendAuthReply` when it decides (without a handler, nothing is granted).
  TAuthRequestEvent OnAuthRequest;
  /// The answer to the user's `SendAuthRequest`.
  TAuthReplyEvent OnAuthReply;
  /// The server-stored list (after `RequestServerList`), contacts only, groups named.
  /// A list too long for one frame comes in several, each but the last flagged "more
  /// follows": it fires once, at the last frame, with the records of every frame in order
  /// (a group in one frame names the contacts of the others). What is kept across frames
  /// is bounded: a list holds at most `MaxStoredListItems` items (groups included) and
  /// `MaxStoredListText` bytes of names and nicknames (one frame, at most 8 KiB, never
  /// reaches either); the items past either bound are left out, later frames of that list
  /// are dropped, and `OnError` (kind 4) says so once, before the list fires at its last
  /// frame. `RequestServerList` and a new sign-on drop a list under way and start over.
  TStoredContactsEvent OnStoredContacts;
  /// The answer to one change of the server-stored list: ListChangeDone, ListChangeNotFound,
  /// ListChangeAlreadyThere, ListChangeAuthRequired, or ListChangeFailed for any other.
  TListChangeEvent OnListChangeReply;
  /// No direct connection is asked for when a contact comes online.
  bool NoDirectConnect = false;

  // Each request below returns false, and sends nothing, when the client is not logged in
  // or the request cannot be built. Sending fires `OnPacketLog`, whose handler may destroy
  // the client: the call then returns false.

  /// Asks for the server-stored list: `OnStoredContacts` follows, and the client activates
  /// the list once it has arrived.
  bool RequestServerList();
  /// Adds UIN with Nick (empty for none) to group GroupID of the server-stored list, with
  /// an item number not in use in the list as the client knows it (from `OnStoredContacts`
  /// and the changes made since). Answered by `OnListChangeReply`; a refused change is
  /// forgotten again. AwaitingAuth marks a contact whose authorization is still awaited.
  bool AddServerContact(std::uint32_t UIN, const std::string& Nick, std::uint16_t GroupID, bool AwaitingAuth = false);
  /// Removes UIN from the server-stored list; false when the list as the client knows it
  /// does not hold UIN. Answered by `OnListChangeReply`.
  bool RemoveServerContact(std::uint32_t UIN);
  /// Adds a group with a group number not in use; `ServerGroupID` gives it at once.
  /// Answered by `OnListChangeReply`.
  bool AddServerGroup(const std::string& Name);
  /// The number of the group called Name in the server-stored list as the client knows it.
  std::optional<std::uint16_t> ServerGroupID(const std::string& Name) const;
  /// Asks UIN for its authorization, with Reason.
  bool SendAuthRequest(std::uint32_t UIN, const std::string& Reason);
  /// Answers UIN's authorization request (a grant carries no reason).
  bool SendAuthReply(std::uint32_t UIN, bool Grant, const std::string& Reason);
  /// Changes the own status for the contacts to see, and `Status` with it. Going
  /// invisible sends `VisibleList` first, leaving invisibility `InvisibleList`.
  bool SetStatus(std::uint32_t NewStatus);
  /// Adds UIN to, or removes it from, the client-side contact list (and `ContactList`).
  bool AddContact(std::uint32_t UIN);
  bool RemoveContact(std::uint32_t UIN);
  // ---- End of contacts and presence
  // ---- Directory: user details, searches and the own account. Texts are byte strings as
  // the service sends them (no character-set conversion); codes arrive as their names
  // (empty for a code without one); account numbers are decimal text.
  /// The account number the details were asked for (`InfoUIN`), then the details.
  using TInfoGeneralEvent = std::function<void(
      TICQClient* Sender, const std::string& UIN, const std::string& Nick, const std::string& FirstName,
      const std::string& LastName, const std::string& Email, const std::string& City, const std::string& State,
      const std::string& Phone, const std::string& Fax, const std::string& Street, const std::string& Cellular,
      const std::string& Zip, const std::string& Country, std::uint8_t TimeZone, bool Auth)>;
  using TInfoWorkEvent = std::function<void(
      TICQClient* Sender, const std::string& UIN, const std::string& City, const std::string& State,
      const std::string& Phone, const std::string& Fax, const std::string& Street, const std::string& Zip,
      const std::string& Country, const std::string& Company, const std::string& Department,
      const std::string& Position, const std::string& Occupation, const std::string& Homepage)>;
  using TInfoPersonalEvent = std::function<void(
      TICQClient* Sender, const std::string& UIN, std::uint16_t Age, std::uint8_t Gender, const std::string& Homepage,
      std::uint16_t BirthYear, std::uint8_t BirthMonth, std::uint8_t BirthDay, const std::string& Language1,
      const std::string& Language2, const std::string& Language3)>;
  using TInfoAboutEvent = std::function<void(TICQClient* Sender, const std::string& UIN, const std::string& About)>;
  /// The handler owns the list.
  using TInfoListEvent = std::function<void(TICQClient* Sender, const std::string& UIN, std::vector<std::string> List)>;
  /// name=text lines; the handler owns both lists.
  using TInfoBackgroundEvent =
      std::function<void(TICQClient* Sender, const std::string& UIN, std::vector<std::string> Backgrounds,
                         std::vector<std::string> Affiliations)>;
  /// The account number the short details were asked for (`ShortInfoUIN`).
  using TInfoShortEvent = std::function<void(TICQClient* Sender, const std::string& UIN, const std::string& Nick,
                                             const std::string& FirstName, const std::string& LastName,
                                             const std::string& Email, bool Found, bool Auth)>;
  using TSearchHitEvent =
      std::function<void(TICQClient* Sender, const std::string& UIN, const std::string& Nick,
                         const std::string& FirstName, const std::string& LastName, const std::string& Email,
                         std::uint16_t Status, std::uint8_t Gender, std::uint8_t Age, bool LastResult, bool Auth)>;

  /// Parts of the full details (`RequestInfo`), each fired only when the service found
  /// them; a part cut short fires nothing. Auth: authorization is required.
  TInfoGeneralEvent OnInfoGeneral;
  TInfoWorkEvent OnInfoWork;
  TInfoPersonalEvent OnInfoPersonal;
  TInfoAboutEvent OnInfoAbout;
  /// The further e-mail addresses.
  TInfoListEvent OnInfoEmails;
  /// Interest=text lines.
  TInfoListEvent OnInfoInterests;
  /// Past backgrounds and affiliations.
  TInfoBackgroundEvent OnInfoBackground;
  /// The short details (`RequestShortInfo`); Found false, with empty texts, when the
  /// service found none or its answer was cut short.
  TInfoShortEvent OnInfoShort;
  /// One user found by a search; LastResult for the last one of the search.
  TSearchHitEvent OnSearchHit;
  /// A search found nobody (or its answer was cut short).
  TNotifyEvent OnSearchEmpty;
  /// Account number of the full-details answer being reported, from `InfoRequests`.
  std::string InfoUIN;
  /// Account number of the short-details answer being reported, from `ShortInfoRequests`.
  std::string ShortInfoUIN;

  // Each request below goes to the information service and returns false, sending
  // nothing, when not logged in, when its arguments are refused (as each says) or when it
  // does not fit in one frame; true once it is handed to the connection. Each fires
  // `OnPacketLog`, whose handler may destroy the client.

  /// Asks for UIN's full details: `OnInfoGeneral` to `OnInfoBackground`. Files the line
  /// request number=UIN in `InfoRequests` (removed again when the request is not sent).
  bool RequestInfo(std::uint32_t UIN);
  /// Asks for UIN's short details: `OnInfoShort`. Files its line in `ShortInfoRequests`.
  bool RequestShortInfo(std::uint32_t UIN);
  /// Searches: `OnSearchHit` for each user found, or `OnSearchEmpty`.
  bool SearchByUIN(std::uint32_t UIN);
  /// Refused when Email is empty.
  bool SearchByEmail(std::string_view Email);
  /// An empty text matches anything; refused when all three are empty.
  bool SearchByName(std::string_view Nick, std::string_view FirstName, std::string_view LastName);
  /// Saves the own general details: `OnOwnInfoSaved`(0, success). Refused when
  /// Info.Country is not empty and not a country's name.
  bool SaveGeneralInfo(const TGeneralInfo& Info);
  /// Saves the own about text: `OnOwnInfoSaved`(2, success).
  bool SaveAbout(std::string_view Text);
  /// Changes the account's password: `OnOwnInfoSaved`(3, success). `Password` is left
  /// as it is: set it once the change is confirmed. Refused when NewPassword is empty.
  bool ChangePassword(std::string_view NewPassword);
  /// Deletes the own account, proven by its Password: `OnAccountDeleted` (the client
  /// then says goodbye) or `OnAccountDeleteFailed`. Refused when Password is empty.
  bool DeleteAccount(std::string_view Password);
  // ---- End of directory
  // ---- Direct connections
  /// The direct-connection manager, owned; empty by default (the client then records no
  /// peer and opens no direct connection). Attach one with `SetDirectManager`.
  std::unique_ptr<TDirectManager> DirectManager;
  /// Attaches Manager (destroying one attached before) and gives it `UIN` and the proxy
  /// settings; login completion gives them again, with the cookie, and starts it listening.
  void SetDirectManager(std::unique_ptr<TDirectManager> Manager);
  // ---- End of direct connections

  /// A client with empty settings, no event set, a stopped timer and a random `Seq`.
  TICQClient();
  /// Closes the connection without firing any event.
  ~TICQClient();
  TICQClient(const TICQClient&) = delete;
  TICQClient& operator=(const TICQClient&) = delete;

  /// The server connection, owned. Its events belong to the client.
  std::unique_ptr<TICQNet> Socket;
  /// Own account number, for a login.
  std::uint32_t UIN = 0;
  /// Login password (sent masked).
  std::string Password;
  /// The next greeting is answered with the login request (set by `Login`).
  bool FirstLogin = false;
  /// Sequence number of the next frame sent.
  std::uint16_t Seq = 0;
  /// Sequence number of the next information-service request.
  std::uint16_t MetaSeq = 0;
  /// Authorization cookie of the last login reply.
  std::string AuthCookie;
  /// Login server host name or dotted address, and port.
  std::string ServerHost;
  std::uint16_t ServerPort = 0;
  /// Random number announced at login completion (a new one at each completion).
  std::uint32_t DirectCookie = 0;
  // The proxy settings (`ProxyType`, `ProxyHost`, `ProxyPort`, `ProxyAuth`,
  // `ProxyPassword`, `ProxyUser`, `ProxyResolve`) come from `TProxySettings`; they are
  // copied into `Socket` at each `RegisterUIN` or `Login`.
  /// Account numbers (decimal text) announced at login completion, one per entry.
  std::vector<std::string> ContactList;
  /// Sent at login completion when the own status is invisible.
  std::vector<std::string> VisibleList;
  /// Sent at login completion for every other status.
  std::vector<std::string> InvisibleList;

  /// The login has completed (after `LoggedIn` is set and the time-out is stopped).
  TNotifyEvent OnSignedOn;
  /// One frame went out (Incoming false) or came in whole (Incoming true).
  TPacketLogEvent OnPacketLog;
  /// The connection could not be made, was lost while logged in or during a registration
  /// or login that had no result yet, timed out, or was given up after a failure.
  TNotifyEvent OnConnectionLost;
  /// A contact went offline.
  TUINEvent OnContactOffline;

  /// Own status code, announced at login completion.
  std::uint32_t Status = 0;
  /// Pending information requests, name=value lines; emptied at login completion.
  std::vector<std::string> InfoRequests;
  std::vector<std::string> ShortInfoRequests;
  /// The login has completed and the connection is still considered up.
  bool LoggedIn = false;
  /// The connection serves a new-account registration (set by `RegisterUIN`, cleared by
  /// `Login`).
  bool Registering = false;
  /// The password given to `RegisterUIN`.
  std::string RegPassword;

  /// The server granted a new account number.
  TUINEvent OnUINRegistered;
  /// The server refused to grant a new account number. The connection stays open.
  TNotifyEvent OnUINRefused;
  /// A failure: kind (0 socket, 3 proxy, 4 protocol, 5 time-out, 6 login refused) and an
  /// English message.
  TErrorEvent OnError;

  /// The connection time-out, owned.
  std::unique_ptr<TMyTimer> Timer;
  /// Connection time-out in seconds for `RegisterUIN` and `Login`; 0 means none.
  std::uint8_t TimeOut = 0;
  /// Seconds between keep-alives (empty frames on channel 5) while logged in, so that a
  /// server closing quiet connections keeps an idle session; 0 sends none. Read at each
  /// login completion.
  std::uint16_t KeepAliveInterval = 240;
  /// Message of the last error reported.
  std::string LastError;
  /// The operating system's error code (errno) behind `LastError`, set together with it:
  /// ECONNREFUSED behind "Cannot connect: no rote to host." for a refused port; 0 when the
  /// error had no system cause (a proxy refusal, a failed lookup, the time-out, the
  /// server's answers). `SystemErrorText` (net/SystemError.h) gives its text.
  int LastErrorCode = 0;

  /// Starts a new-account registration protected by Password; returns at once. The result
  /// is `OnUINRegistered` or `OnUINRefused`; the connection stays open afterwards until the
  /// server closes it, the time-out (if any) fires, or the client is destroyed. A call
  /// while the time-out runs with the same `TimeOut` leaves its period where it is.
  void RegisterUIN(const std::string& Password);
  /// Starts a login with `UIN` and `Password` to `ServerHost`:`ServerPort`; returns at once.
  /// Ends with `OnSignedOn`, or with `OnError` and/or `OnConnectionLost`. Like
  /// `RegisterUIN`, it does not restart a running time-out.
  void Login();

  // ---- Handlers of the socket's and the timer's events (hooked by the client itself).

  /// Copies the settings into `Socket` and hooks its events.
  void ApplySettings();
  void HandleSocketError(TProxySock* Sender, std::uint8_t Kind, const std::string& Message);
  void HandleConnectError(TProxySock* Sender);
  void HandleDisconnect(TProxySock* Sender);
  void HandlePacketLog(TProxySock* Sender, const std::uint8_t* Buffer, std::uint32_t Len, bool Incoming);
  void HandleFlap(const TFlapHeader& Header, const std::uint8_t* Body);
  void HandleTimeOut(TMyTimer* Sender);

 private:
  // Sign-on (SignOn.cpp).
  /// The rate-information request went out on this connection (on the first of the server
  /// versions and the message of the day).
  bool RateRequested = false;
  void HandleGreeting(const TFlapHeader& Header);
  void HandleCloseFrame(const TFlapHeader& Header, const std::uint8_t* Body);
  void HandleLoginReply(TPacketBuffer& Buf);
  /// A greeting answer or the login reply failed: reports kind 4, gives the connection
  /// up and closes it.
  void GiveUp(const std::string& Message);

  // Channel 2 (Dispatch.cpp).
  void HandleSnac(const TFlapHeader& Header, const std::uint8_t* Body);
  void HandleNewUIN(const TFlapHeader& Header, const TSnacHeader& Snac, TPacketBuffer& Buf);
  void HandleUINRefused();
  void HandleContactOffline(TPacketBuffer& Buf);
  void SendSignOnParams();
  void CompleteLogin();
  /// Sends a visible or invisible list, split over as many frames as it needs.
  bool SendList(std::uint16_t SubType, const std::vector<std::string>& List);

  // ---- Messaging (Messages.cpp, MetaReplies.cpp).
  void HandleIncomingMsg(const TFlapHeader& Header, const TSnacHeader& Snac, TPacketBuffer& Buf);
  void HandleMsgAck(const TFlapHeader& Header, const TSnacHeader& Snac, TPacketBuffer& Buf);
  void HandleMessageError(TPacketBuffer& Buf);
  void HandleMetaReply(const TFlapHeader& Header, const TSnacHeader& Snac, TPacketBuffer& Buf);
  void HandlePlainMessage(TPacketBuffer& Buf, const std::string& UIN);
  void HandleAdvancedMessage(TPacketBuffer& Buf, const std::string& Head, const std::string& UIN);
  void HandleRelayedMessage(TPacketBuffer& Buf, const std::string& UIN);
  void HandleOfflineMessage(TPacketBuffer& Buf);
  void HandleInfoReply(TPacketBuffer& Buf);
  /// Fires `OnTextMessage` or `OnUrlMessage` for a text of an advanced or relayed message.
  void ReportMessage(std::uint8_t MsgType, std::string Text, const std::string& UIN);
  /// Id of the next advanced message.
  std::uint16_t NextMessageId = 1;
  // ---- End of messaging

  // ---- Contacts and presence (Presence.cpp, ServerList.cpp).
  void HandleUserOnline(const TFlapHeader& Header, const TSnacHeader& Snac, TPacketBuffer& Buf);
  void HandleAddedByContact(const TFlapHeader& Header, const TSnacHeader& Snac, TPacketBuffer& Buf);
  void HandleAuthRequest(const TFlapHeader& Header, const TSnacHeader& Snac, TPacketBuffer& Buf);
  void HandleAuthResponse(const TFlapHeader& Header, const TSnacHeader& Snac, TPacketBuffer& Buf);
  void HandleServerList(const TFlapHeader& Header, const TSnacHeader& Snac, TPacketBuffer& Buf);
  void HandleListChangeAck(const TFlapHeader& Header, const TSnacHeader& Snac, TPacketBuffer& Buf);
  /// Sends one change of the server-stored list between the edit start and end, and
  /// remembers it until its answer.
  bool SendListChange(bool Add, const TStoredItem& Item);
  /// Forgets the server-stored list and the changes awaiting an answer (a new session).
  void ForgetServerList();
  /// The server-stored list as the client knows it: every item, groups included.
  std::vector<TStoredItem> StoredItems;
  struct TPendingChange {
    bool Add = false;
    TStoredItem Item;
  };
  /// Changes sent and not yet answered, oldest first.
  std::deque<TPendingChange> PendingChanges;
  /// A list request awaits its answer, which is then activated.
  bool ServerListPending = false;
  /// Adds the items of a frame with "more follows" to ListParts within the bounds; true
  /// when this frame is the first to cross them.
  bool KeepListPart(std::vector<TStoredItem> Items);
  /// Drops what frames of an unfinished list brought.
  void ForgetListParts();
  /// Items of the frames of a list in several frames so far, in order.
  std::vector<TStoredItem> ListParts;
  /// Bytes of names and nicknames in ListParts.
  std::size_t ListPartsText = 0;
  /// Items were left out of ListParts: later frames of this list are dropped.
  bool ListPartsFull = false;
  /// A frame with "more follows" came and the list's last frame has not.
  bool ListInFrames = false;
  // ---- End of contacts and presence
  // ---- Directory (UserInfo.cpp, Directory.cpp).
  /// The answers about users, after the request number and the subtype; other subtypes
  /// are ignored.
  void HandleUserInfoReply(TPacketBuffer& Buf, std::uint16_t RequestNumber, std::uint16_t SubType);
  /// Sends a built information request; false when it was not built or did not go out
  /// (the client destroyed or the connection lost while sending).
  bool SendDirectoryRequest(bool Built, const TPacketBuffer& Buf);
  /// Files the line request number=Target in Requests, then builds and sends the request;
  /// the line is removed again when the request does not go out.
  bool SendTrackedRequest(std::vector<std::string>& Requests, std::uint32_t Target,
                          void (*Build)(TPacketBuffer&, std::uint32_t, std::uint32_t, std::uint16_t&, std::uint16_t&));
  // ---- End of directory
  // ---- Direct connections (Direct.cpp).
  /// Gives the manager the account, proxy settings and cookie, and starts it listening.
  void PrepareDirectManager();
  /// Sends the status with the direct-connection data the manager gives (zeros without one).
  void BuildStatusFrame(TPacketBuffer& Buf, std::uint32_t NewStatus);
  // ---- End of direct connections

  /// `LastError` := Message and `LastErrorCode` := Code, then `OnError`. False when the
  /// client was destroyed.
  bool Report(std::uint8_t Kind, const std::string& Message, int Code = 0);
  /// Sends the first `Len` bytes of Buf. False when the client was destroyed meanwhile.
  bool SendFrame(const TPacketBuffer& Buf);
  /// As `SendFrame`, and also false when the connection ended while sending.
  bool SendOnConnection(const TPacketBuffer& Buf);
  /// Arms the time-out with `TimeOut`.
  void ArmTimer();
  /// Sends the keep-alives of a logged-in session, owned.
  std::unique_ptr<TMyTimer> KeepAliveTimer;
  /// Starts the keep-alives with `KeepAliveInterval` (none when it is 0).
  void StartKeepAlive();
  /// Stops them: the connection has ended or is being closed.
  void StopKeepAlive();
  void HandleKeepAlive(TMyTimer* Sender);
  /// Closes a connection still held, and abandons a lookup still running, without
  /// reporting anything and without touching the time-out, before a new attempt.
  void CloseQuietly();
  /// Applies the settings, arms the time-out and connects: the common start of a
  /// registration and a login.
  void StartAttempt();
  /// A registration or a login has started and has had no result yet: losing its
  /// connection is reported.
  bool AttemptPending = false;
  std::mt19937 Random;
  /// Expires when the client is destroyed.
  TLifeGuard Life;
};

}  // namespace icq
