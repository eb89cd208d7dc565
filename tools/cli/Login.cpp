// caldrin-cli login: the client's events as JSON lines and the commands of standard input,
// until the connection ends, the input ends, a quit command or a signal.
#include "tools/cli/Login.h"

#include "tools/cli/CommandInput.h"
#include "tools/cli/Commands.h"
#include "tools/cli/DirectoryCommands.h"
#include "tools/cli/DirectoryEvents.h"
#include "tools/cli/JsonEvents.h"
#include "tools/cli/Password.h"
#include "tools/cli/Session.h"
#include "tools/common/SignalPipe.h"

#include "direct/DirectManager.h"
#include "icqworks/MessageRequests.h"

#include <QByteArray>

#include <csignal>
#include <cstdio>
#include <deque>
#include <optional>
#include <vector>

namespace icq::cli {
namespace {

/// Commands kept while the sign-on is under way; more are refused.
constexpr std::size_t MaxWaitingCommands = 1000;

/// Whether a received frame is the information service's end of the stored messages
/// (0x15/0x03, data type 0x0042): after it, what the server kept has all been reported.
bool IsEndOfStoredMessages(const std::uint8_t* Frame, std::uint32_t Len) {
  // FLAP header 6, SNAC header 10, TLV header 4, then the block: length, own number, type.
  constexpr std::uint32_t TypeAt = 6 + 10 + 4 + 2 + 4;
  // TypeAt is 26, so at least 28 bytes are required before any index up to 27 is read. Frame[1] is
  // the FLAP channel, and only channel 2 carries SNAC data.
  if (Len < TypeAt + 2 || Frame[1] != 2) return false;
  // The SNAC family sits at bytes 6-7 and the subtype at bytes 8-9, both big-endian.
  const bool metaReply = Frame[6] == 0x00 && Frame[7] == 0x15 && Frame[8] == 0x00 && Frame[9] == 0x03;
  // Bytes 16-17 are the TLV type, 0x0001. The data type at TypeAt is little-endian, so 0x42
  // followed by 0x00 reads as 0x0042.
  return metaReply && Frame[16] == 0x00 && Frame[17] == 0x01 && Frame[TypeAt] == 0x42 && Frame[TypeAt + 1] == 0x00;
}

/// Asks on standard error, the answer being typed on the same line.
void Prompt(const char* Question) {
  // No newline is written, so the typed answer appears on the same line. The flush makes the
  // question visible before input is read.
  std::fputs(Question, stderr);
  std::fflush(stderr);
}

/// Runs a directory command; false with Refusal when the client cannot send its request,
/// or when Action is no directory command.
bool RunDirectoryAction(TICQClient& Client, const TAction& Action, std::string& Refusal) {
  // Refusal is set in every directory case and cleared below on success. The caller can therefore
  // tell "not a directory command" (false with an empty text) from "could not send" (false with a
  // message).
  bool sent = false;
  switch (Action.Kind) {
    case TActionKind::Info:
      sent = Client.RequestInfo(Action.UIN);
      Refusal = "info: the request cannot be sent";
      break;
    case TActionKind::ShortInfo:
      sent = Client.RequestShortInfo(Action.UIN);
      Refusal = "short-info: the request cannot be sent";
      break;
    case TActionKind::SearchUIN:
      sent = Client.SearchByUIN(Action.UIN);
      Refusal = "search: the request cannot be sent";
      break;
    case TActionKind::SearchEmail:
      sent = Client.SearchByEmail(Action.Text);
      Refusal = "search: the request cannot be sent";
      break;
    case TActionKind::SearchName:
      sent = Client.SearchByName(Action.Nick, Action.FirstName, Action.LastName);
      Refusal = "search: the request cannot be sent";
      break;
    case TActionKind::SetInfo:
      sent = Client.SaveGeneralInfo(Action.General);
      Refusal = "set-info: the details cannot be sent";
      break;
    case TActionKind::SetAbout:
      sent = Client.SaveAbout(Action.Text);
      Refusal = "set-about: the text cannot be sent";
      break;
    case TActionKind::Password:
      sent = Client.ChangePassword(Action.Text);
      Refusal = "password: the change cannot be sent";
      break;
    case TActionKind::DeleteAccount:
      sent = Client.DeleteAccount(Action.Text);
      Refusal = "delete-account: the request cannot be sent";
      break;
    // Any other kind leaves Refusal empty, so the caller moves on to its message handling.
    default:
      Refusal.clear();
      return false;
  }
  // Clearing here means a successful send never leaves a refusal text behind.
  if (sent) Refusal.clear();
  return sent;
}

/// Reports every event of the client as a JSON line.
void ReportEvents(TICQClient& Client, const std::function<void(const TJsonLine&)>& Print) {
  // RunLogin later wraps OnOwnInfoSaved and OnAccountDeleted by capturing the handlers set here.
  // This function must therefore run before those wrappers are installed.
  Client.OnContactOffline = [Print](TICQClient*, const std::string& UIN) {
    Print(TJsonLine("ContactOffline").Text("uin", UIN));
  };
  // The system's cause, when the error has one, comes as its own member.
  Client.OnError = [Print](TICQClient* Sender, std::uint8_t Kind, const std::string& Message) {
    // LastErrorCode is read from the sender when the error is reported. A zero code adds no
    // "systemError" member.
    TJsonLine line("Error");
    line.Number("kind", Kind).Text("message", Message);
    if (Sender->LastErrorCode != 0) line.Text("systemError", SystemErrorText(Sender->LastErrorCode));
    Print(line);
  };
  // A login never registers; reported all the same should a server answer as if it did.
  Client.OnUINRegistered = [Print](TICQClient*, const std::string& UIN) {
    Print(TJsonLine("UINRegistered").Text("uin", UIN));
  };
  Client.OnUINRefused = [Print](TICQClient*) { Print(TJsonLine("UINRefused")); };

  Client.OnTextMessage = [Print](TICQClient*, const std::string& Msg, const std::string& UIN) {
    Print(TJsonLine("TextMessage").Text("uin", UIN).Text("text", Msg));
  };
  Client.OnUrlMessage = [Print](TICQClient*, const std::string& Description, const std::string& URL,
                                const std::string& UIN) {
    Print(TJsonLine("UrlMessage").Text("uin", UIN).Text("description", Description).Text("url", URL));
  };
  Client.OnContactsReceived = [Print](TICQClient*, const std::string& UIN, std::vector<std::string> List) {
    Print(TJsonLine("ContactsReceived").Text("uin", UIN).Contacts("contacts", List));
  };
  Client.OnContactsRequested = [Print](TICQClient*, const std::string& UIN, const std::string& Reason) {
    Print(TJsonLine("ContactsRequested").Text("uin", UIN).Text("reason", Reason));
  };
  Client.OnSmsMessage = [Print](TICQClient*, const std::string& Source, const std::string& SmsSender,
                                const std::string& Time, const std::string& Text) {
    Print(TJsonLine("SmsMessage").Text("source", Source).Text("sender", SmsSender).Text("time", Time).Text("text", Text));
  };
  Client.OnFileOffer = [Print](TICQClient*, const TFTRequestRec& Request) {
    // The numeric UIN is turned into decimal text, so "uin" is a string in every event. The cookie
    // is reported as its two halves.
    Print(TJsonLine("FileOffer")
              .Number("kind", Request.Kind)
              .Number("cookieHigh", Request.CookieHigh)
              .Number("cookieLow", Request.CookieLow)
              .Text("uin", std::to_string(Request.UIN))
              .Text("description", Request.Description)
              .Text("fileName", Request.FileName)
              .Number("fileSize", Request.FileSize)
              .Number("sequence", Request.Sequence));
  };
  // Messages the server kept are reported under their own event names, so a consumer can tell them
  // from live messages.
  Client.OnStoredTextMessage = [Print](TICQClient*, const std::string& Msg, const std::string& UIN) {
    Print(TJsonLine("StoredTextMessage").Text("uin", UIN).Text("text", Msg));
  };
  Client.OnStoredUrlMessage = [Print](TICQClient*, const std::string& Description, const std::string& URL,
                                      const std::string& UIN) {
    Print(TJsonLine("StoredUrlMessage").Text("uin", UIN).Text("description", Description).Text("url", URL));
  };
  Client.OnMetaError = [Print](TICQClient*) { Print(TJsonLine("MetaError")); };
  Client.OnOwnInfoSaved = [Print](TICQClient*, std::uint8_t Which, bool Success) {
    Print(TJsonLine("OwnInfoSaved").Number("which", Which).Bool("success", Success));
  };
  Client.OnPermissionsChanged = [Print](TICQClient*) { Print(TJsonLine("PermissionsChanged")); };
  Client.OnSmsReport = [Print](TICQClient*, const std::string& Source, const std::string& Network,
                               const std::string& MessageId, bool Deliverable) {
    Print(TJsonLine("SmsReport")
              .Text("source", Source)
              .Text("network", Network)
              .Text("messageId", MessageId)
              .Bool("deliverable", Deliverable));
  };
  Client.OnAccountDeleted = [Print](TICQClient*) { Print(TJsonLine("AccountDeleted")); };
  Client.OnAccountDeleteFailed = [Print](TICQClient*) { Print(TJsonLine("AccountDeleteFailed")); };
  Client.OnMessageAck = [Print](TICQClient*, const std::string& UIN, std::uint16_t Id, std::uint8_t Status,
                                const std::string& Text) {
    // Id is the same number the "Sent" line gave for the message, so acknowledgements can be
    // matched to sends.
    Print(TJsonLine("MessageAck").Text("uin", UIN).Number("id", Id).Number("status", Status).Text("text", Text));
  };
  Client.OnAutoReply = [Print](TICQClient*, const std::string& UIN, std::uint16_t Id, std::uint8_t MsgType,
                               const std::string& Text) {
    Print(TJsonLine("AutoReply").Text("uin", UIN).Number("id", Id).Number("msgType", MsgType).Text("text", Text));
  };
  Client.OnMessageError = [Print](TICQClient*, std::uint16_t Code) {
    Print(TJsonLine("MessageError").Number("code", Code));
  };

  Client.OnContactStatus = [Print](TICQClient*, const std::string& UIN, std::uint32_t Status) {
    // All 32 bits of the status are passed through without decoding.
    Print(TJsonLine("ContactStatus").Text("uin", UIN).Number("status", Status));
  };
  Client.OnContactNetInfo = [Print](TICQClient*, const std::string& UIN, std::uint16_t Port,
                                    const std::string& InternalIP, const std::string& ExternalIP,
                                    std::uint8_t ProtocolVersion) {
    Print(TJsonLine("ContactNetInfo")
              .Text("uin", UIN)
              .Number("port", Port)
              .Text("internalIp", InternalIP)
              .Text("externalIp", ExternalIP)
              .Number("protocolVersion", ProtocolVersion));
  };
  Client.OnAddedByContact = [Print](TICQClient*, const std::string& UIN) {
    Print(TJsonLine("AddedByContact").Text("uin", UIN));
  };
  Client.OnAuthRequest = [Print](TICQClient*, const std::string& UIN, const std::string& Reason) {
    Print(TJsonLine("AuthRequest").Text("uin", UIN).Text("reason", Reason));
  };
  Client.OnAuthReply = [Print](TICQClient*, const std::string& UIN, bool Granted, const std::string& Reason) {
    Print(TJsonLine("AuthReply").Text("uin", UIN).Bool("granted", Granted).Text("reason", Reason));
  };
  Client.OnListChangeReply = [Print](TICQClient*, std::uint16_t ErrorCode) {
    Print(TJsonLine("ListChangeReply").Number("errorCode", ErrorCode));
  };
}

/// Lower-case hex of Len bytes.
std::string HexText(const std::uint8_t* Bytes, std::size_t Len) {
  // toHex writes two lower-case digits per byte, so {0x0A, 0xFF} becomes "0aff". A Len of 0 gives
  // an empty text.
  return QByteArray(reinterpret_cast<const char*>(Bytes), static_cast<qsizetype>(Len)).toHex().toStdString();
}

/// Wires the direct-connection manager's events to JSON lines.
void ReportDirectEvents(TDirectManager& Manager, const std::function<void(const TJsonLine&)>& Print) {
  Manager.OnDirectConnected = [Print](TDirectClient*, std::uint32_t UIN, bool Incoming) {
    Print(TJsonLine("DirectConnected").Text("uin", std::to_string(UIN)).Bool("incoming", Incoming));
  };
  Manager.OnDirectClosed = [Print](TDirectClient*, std::uint32_t UIN) {
    Print(TJsonLine("DirectClosed").Text("uin", std::to_string(UIN)));
  };
  Manager.OnDirectError = [Print](TDirectClient*, std::uint32_t UIN, std::uint8_t Kind, const std::string& Message) {
    Print(TJsonLine("DirectError").Text("uin", std::to_string(UIN)).Number("kind", Kind).Text("message", Message));
  };
  // The packet as the peer command takes it: the payload, without the frame's length.
  Manager.OnPeerPacket = [Print](TDirectClient*, std::uint32_t UIN, const TPacketBuffer& Packet, std::uint32_t Len) {
    // The first two bytes of Packet are the frame length and are skipped. With Len 5 the payload
    // is 3 bytes, or 6 hex digits. Any Len of 2 or less gives an empty hex text.
    const std::size_t payload = Len > 2 ? Len - 2 : 0;
    Print(TJsonLine("PeerPacket").Text("uin", std::to_string(UIN)).Text("hex", HexText(Packet.Data + 2, payload)));
  };
  Manager.OnFileInit = [Print](TDirectClient*, std::uint32_t UIN, std::uint32_t Value1, std::uint32_t Value2,
                               std::uint32_t Value3, const std::string& Name) {
    Print(TJsonLine("FileInit")
              .Text("uin", std::to_string(UIN))
              .Number("value1", Value1)
              .Number("value2", Value2)
              .Number("value3", Value3)
              .Text("name", Name));
  };
  Manager.OnFileRequest = [Print](TDirectClient*, const TDirectFileRequest& Request, const std::string& Name,
                                  std::uint32_t Value1, std::uint32_t Value2) {
    Print(TJsonLine("FileRequest")
              .Text("uin", std::to_string(Request.UIN))
              .Number("index", Request.Index)
              .Number("value", Request.Value)
              .Text("name", Name)
              .Number("value1", Value1)
              .Number("value2", Value2));
  };
  Manager.OnFileData = [Print](TDirectClient*, std::uint32_t UIN, const std::uint8_t* Data, std::uint32_t Len,
                               bool Last) {
    // Each chunk is printed as its own line, and "last" marks the final one.
    Print(TJsonLine("FileData").Text("uin", std::to_string(UIN)).Text("hex", HexText(Data, Len)).Bool("last", Last));
  };
}

}  // namespace

// The client's fields are set before Login is called, because the login uses them.
int RunLogin(const TOptions& Options, const std::string& Password, const TLoginInput& Input) {
  TSession session(Options);
  TICQClient& client = session.Client();
  client.UIN = Options.UIN;
  client.Password = Password;
  client.Status = Options.Status;
  client.ContactList = Options.Contacts;
  client.VisibleList = Options.Visible;
  client.InvisibleList = Options.Invisible;
  client.AutoReplyText = Options.Away;

  // Both helpers stay silent once the session has finished, so handlers that fire during teardown
  // print nothing.
  auto print = [&session](const TJsonLine& Line) {
    if (!session.Finished()) PrintLine(Line.Line());
  };
  auto refuse = [&session](std::string_view Message) {
    if (!session.Finished()) PrintLine(CommandErrorLine(Message));
  };
  ReportEvents(client, print);
  ReportDirectoryEvents(client, print);

  // New passwords sent and not yet confirmed, in order: the client logs in with one once
  // the server has taken it.
  std::deque<std::string> newPasswords;
  // The init-capture copies the handler set by ReportEvents, so the OwnInfoSaved line is still
  // printed. Answers with Which 3 are matched in order to the oldest pending new password: on
  // success it becomes client.Password, and on failure it is dropped.
  client.OnOwnInfoSaved = [&, report = client.OnOwnInfoSaved](TICQClient* Sender, std::uint8_t Which, bool Success) {
    if (Which == 3 && !newPasswords.empty()) {
      if (Success) client.Password = newPasswords.front();
      newPasswords.pop_front();
    }
    report(Sender, Which, Success);
  };
  // The account is gone: nothing is left to do once the client has said goodbye.
  client.OnAccountDeleted = [&, report = client.OnAccountDeleted](TICQClient* Sender) {
    // The event is reported first, because Finish makes print silent.
    report(Sender);
    session.Finish(ExitDone);
  };
  if (Options.Direct) {
    // The manager exists only when the direct option is set. The peer command checks for a null
    // DirectManager.
    client.SetDirectManager(std::make_unique<TDirectManager>());
    ReportDirectEvents(*client.DirectManager, print);
  }

  // Adding to and removing from the server-stored list need the list as the server has it
  // (for the item and group numbers): such commands wait for it, and the first of them asks
  // for it when no "list" command has.
  bool listAsked = false;
  bool listKnown = false;
  std::deque<TAction> awaitingList;
  // A failed request leaves listAsked false, so the next add, remove or list command tries again.
  // Once the request is sent, further calls return true without asking again.
  auto askList = [&] {
    if (listAsked) return true;
    listAsked = client.RequestServerList();
    return listAsked;
  };
  auto changeList = [&](const TAction& Action) {
    const std::string uin = std::to_string(Action.UIN);
    if (Action.Kind == TActionKind::Remove) {
      if (!client.RemoveServerContact(Action.UIN)) refuse("remove: " + uin + " is not in the server-stored list");
      return;
    }
    // When the group is missing it is created first, and then looked up again to get its number.
    std::optional<std::uint16_t> group = client.ServerGroupID(Action.Group);
    if (!group) {
      if (!client.AddServerGroup(Action.Group)) {
        refuse("add: the group cannot be made");
        return;
      }
      group = client.ServerGroupID(Action.Group);
      if (!group) return;  // The connection ended meanwhile.
    }
    if (!client.AddServerContact(Action.UIN, Action.Nick, *group)) refuse("add: " + uin + " cannot be added");
  };

  // Runs a command once signed on.
  auto run = [&](const TAction& Action) {
    if (session.Finished()) return;
    switch (Action.Kind) {
      case TActionKind::Quit:
        session.Finish(ExitDone);
        return;
      case TActionKind::List:
        // Resetting listAsked forces a fresh request even after an earlier one. listKnown is left
        // as it is.
        listAsked = false;
        if (!askList()) refuse("list: the server-stored list cannot be asked for");
        return;
      case TActionKind::Add:
      case TActionKind::Remove:
        // Until the first StoredContacts event, add and remove commands are queued. The queue is
        // applied in order when the list arrives.
        if (listKnown) {
          changeList(Action);
        } else if (askList()) {
          awaitingList.push_back(Action);
        } else {
          refuse("the server-stored list cannot be asked for");
        }
        return;
      case TActionKind::AuthRequest:
        if (!client.SendAuthRequest(Action.UIN, Action.Text)) refuse("auth-request: the request cannot be sent");
        return;
      case TActionKind::AuthReply:
        if (!client.SendAuthReply(Action.UIN, Action.Grant, Action.Text))
          refuse("auth-reply: the answer cannot be sent");
        return;
      case TActionKind::Status:
        if (!client.SetStatus(Action.Status)) refuse("status: the status cannot be changed");
        return;
      case TActionKind::Watch:
        if (!client.AddContact(Action.UIN)) refuse("watch: the contact cannot be added");
        return;
      case TActionKind::Unwatch:
        if (!client.RemoveContact(Action.UIN)) refuse("unwatch: the contact cannot be removed");
        return;
      case TActionKind::Peer:
        // When there is no direct manager, the check stops before SendPeerPacket is called.
        if (!client.DirectManager || !client.DirectManager->SendPeerPacket(Action.UIN, Action.Packet))
          refuse("peer: no direct connection to " + std::to_string(Action.UIN) + " is established");
        return;
      default:
        break;
    }
    // Directory commands are tried before the message kinds. A sent password change records its
    // text, to be matched later by the OwnInfoSaved wrapper.
    std::string refusal;
    if (RunDirectoryAction(client, Action, refusal)) {
      if (Action.Kind == TActionKind::Password) newPasswords.push_back(Action.Text);
      return;
    }
    if (!refusal.empty()) {
      refuse(refusal);
      return;
    }
    // A plain message uses SendMessage, which returns no id, so no "Sent" line follows it.
    if (Action.Kind == TActionKind::Message && !Action.Advanced) {
      if (!client.SendMessage(Action.UIN, Action.Text)) refuse("the message cannot be sent: the text is too long");
      return;
    }
    std::optional<std::uint16_t> id;
    switch (Action.Kind) {
      case TActionKind::Message:
        id = client.SendAdvancedMessage(Action.UIN, MsgTypeText, Action.Text);
        break;
      case TActionKind::Url:
        // The description and the URL are joined by the byte 0xFE: "hi" and "x" become "hi\xFEx".
        id = client.SendAdvancedMessage(Action.UIN, MsgTypeUrl, Action.Text + '\xFE' + Action.Url);
        break;
      default:
        // Any kind not handled above falls through to here and sends an away-message request with
        // an empty text.
        id = client.SendAdvancedMessage(Action.UIN, MsgTypeGetAway, {});
        break;
    }
    // The id printed here is the one that MessageAck and AutoReply carry later.
    if (id)
      print(TJsonLine("Sent").Text("uin", std::to_string(Action.UIN)).Number("id", *id));
    else
      refuse("the message cannot be sent: the text is too long");
  };

  bool signedOn = false;
  bool inputEnded = false;
  // The end of the input ends the run once the stored messages have come too.
  bool storedDone = false;
  // The existing trace handler still runs first. Only the first incoming match is acted on,
  // because storedDone then stays true.
  client.OnPacketLog = [&, trace = client.OnPacketLog](TICQClient* Sender, const std::uint8_t* Buffer,
                                                         std::uint32_t Len, bool Incoming) {
    if (trace) trace(Sender, Buffer, Len, Incoming);
    if (!Incoming || storedDone || !IsEndOfStoredMessages(Buffer, Len)) return;
    storedDone = true;
    // The client answers this frame with the deletion request once this returns; the
    // loop ends after that.
    if (inputEnded && signedOn) session.Finish(ExitDone);
  };
  std::deque<TAction> waiting;
  // Queued commands run in arrival order. Draining stops as soon as one of them finishes the
  // session, for example a quit.
  client.OnSignedOn = [&](TICQClient*) {
    print(TJsonLine("SignedOn"));
    signedOn = true;
    while (!waiting.empty() && !session.Finished()) {
      const TAction action = std::move(waiting.front());
      waiting.pop_front();
      run(action);
    }
    // Ending the run needs all three conditions: signed on, input ended and stored messages
    // received. Whichever of OnSignedOn, the packet hook or OnEnd comes last calls Finish.
    if (inputEnded && storedDone) session.Finish(ExitDone);
  };
  client.OnStoredContacts = [&](TICQClient*, std::vector<TServerListItem> List) {
    // listKnown is set only after the list is printed, then queued add and remove commands are
    // applied against it.
    print(TJsonLine("StoredContacts").StoredItems("items", List));
    listKnown = true;
    while (!awaitingList.empty() && !session.Finished()) {
      const TAction action = std::move(awaitingList.front());
      awaitingList.pop_front();
      changeList(action);
    }
  };
  client.OnConnectionLost = [&](TICQClient*) {
    print(TJsonLine("ConnectionLost"));
    // A lost connection ends the run with a failure code, even when all input was already handled.
    session.Finish(ExitFailure);
  };

  // Before sign-on, up to MaxWaitingCommands (1000) commands are queued. The 1001st is refused.
  auto dispatch = [&](TAction Action) {
    if (signedOn) {
      run(Action);
    } else if (waiting.size() >= MaxWaitingCommands) {
      refuse("not signed on yet, and " + std::to_string(MaxWaitingCommands) + " commands already wait");
    } else {
      waiting.push_back(std::move(Action));
    }
  };

  // A password or delete-account command takes the next input line as its password (at a
  // terminal: typed without echo, a new password twice).
  struct TAskedPassword {
    TAction Action;
    std::optional<std::string> First;
  };
  std::optional<TAskedPassword> asked;
  std::optional<TEchoOff> echoOff;
  // echoOff holds a TEchoOff for input descriptor Fd only at a terminal, and echo stays off while
  // it holds a value. Outside a terminal the next line is taken silently.
  auto ask = [&](TAction Action) {
    const bool changing = Action.Kind == TActionKind::Password;
    asked = TAskedPassword{std::move(Action), std::nullopt};
    if (!Input.Terminal) return;
    echoOff.emplace(Input.Fd);
    Prompt(changing ? "New password: " : "Password: ");
  };
  // At a terminal, the first line of a new password is stored and a second one is asked for. A
  // too-long line skips that second prompt and is refused.
  auto answer = [&](std::string Line, bool TooLong) {
    const std::string name = asked->Action.Kind == TActionKind::Password ? "password" : "delete-account";
    if (!TooLong && Input.Terminal && asked->Action.Kind == TActionKind::Password && !asked->First) {
      asked->First = std::move(Line);
      Prompt("New password again: ");
      return;
    }
    echoOff.reset();
    // asked is cleared before dispatch, so the next input line is read as a command again.
    TAskedPassword typed = std::move(*asked);
    asked.reset();
    if (TooLong) {
      refuse(name + ": the password line is longer than " + std::to_string(MaxCommandLine) + " bytes");
    } else if (typed.First && *typed.First != Line) {
      refuse(name + ": the two passwords do not match");
    } else if (TParsedCommand command = WithPassword(std::move(typed.Action), Line); !command.Ok) {
      refuse(command.Error);
    } else {
      dispatch(std::move(command.Action));
    }
  };

  TCommandInput commands(Input.Fd, Input.Initial);
  // While a password is awaited, every line goes to answer, blank ones included. Otherwise blank
  // lines are ignored.
  commands.OnLine = [&](std::string Line, bool TooLong) {
    if (session.Finished()) return;
    if (asked) {
      answer(std::move(Line), TooLong);
      return;
    }
    if (TooLong) {
      refuse("the line is longer than " + std::to_string(MaxCommandLine) + " bytes");
      return;
    }
    if (Line.find_first_not_of(" \t") == std::string::npos) return;
    TParsedCommand command = ParseCommand(Line, Input.Terminal);
    if (!command.Ok) {
      refuse(command.Error);
    } else if (command.Action.Kind == TActionKind::Password || command.Action.Kind == TActionKind::DeleteAccount) {
      ask(std::move(command.Action));
    } else {
      dispatch(std::move(command.Action));
    }
  };
  // If the input ends while a password is awaited, that command is refused, and echo is turned
  // back on by resetting echoOff.
  commands.OnEnd = [&] {
    if (asked) {
      echoOff.reset();
      refuse(std::string(asked->Action.Kind == TActionKind::Password ? "password" : "delete-account") +
             ": the input ended before the password");
      asked.reset();
    }
    inputEnded = true;
    if (signedOn && storedDone) session.Finish(ExitDone);
  };

  // The connection is closed when the run ends: the client is destroyed after the loop.
  common::TSignalPipe stopOnSignal({SIGINT, SIGTERM}, [&](int) { session.Finish(ExitDone); });
  // Login is called first. If it already finished the session, input is never read, and Run
  // returns the exit code set by Finish.
  client.Login();
  if (!session.Finished()) commands.Start();
  return session.Run();
}

}  // namespace icq::cli
