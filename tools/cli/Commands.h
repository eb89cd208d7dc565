// The commands of caldrin-cli login: a JSON line (or, at a terminal, /msg and /quit) read
// into what to do, texts already in Windows-1252.
#pragma once

#include "icqworks/DirectoryRequests.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace icq::cli {

enum class TActionKind {
  Message,
  Url,
  AwayMessage,
  List,
  Add,
  Remove,
  AuthRequest,
  AuthReply,
  Status,
  Watch,
  Unwatch,
  Info,
  ShortInfo,
  SearchUIN,
  SearchEmail,
  SearchName,
  SetInfo,
  SetAbout,
  /// The new password follows on the next input line (at a terminal: twice, without echo).
  Password,
  /// The account's password follows on the next input line (at a terminal: without echo).
  DeleteAccount,
  Peer,
  Quit
};

/// One command ready to run. Texts are Windows-1252.
struct TAction {
  TActionKind Kind = TActionKind::Quit;
  std::uint32_t UIN = 0;
  /// Message: an advanced (channel-2) message, acknowledged by the recipient.
  bool Advanced = false;
  /// Message: the text; Url: the description; AuthRequest and AuthReply: the reason;
  /// SearchEmail: the address; SetAbout: the text; Password: the new password;
  /// DeleteAccount: the account's password.
  std::string Text;
  std::string Url;
  /// Add: the nickname (empty for none) and the name of the group. SearchName: the
  /// nickname, with the first and last names (empty ones match anything).
  std::string Nick;
  std::string Group;
  std::string FirstName;
  std::string LastName;
  /// SetInfo: the general details to save.
  TGeneralInfo General;
  /// AuthReply: whether the authorization is granted.
  bool Grant = false;
  /// Status: the new status code.
  std::uint32_t Status = 0;
  /// Peer: the packet's payload bytes (command 02 first).
  std::string Packet;
};

/// A parsed command line: Ok with Action, or Error saying why the line is not a command.
struct TParsedCommand {
  bool Ok = false;
  TAction Action;
  std::string Error;
};

/// A line that is not a command, for the reason Error.
inline TParsedCommand Refuse(std::string Error) {
  TParsedCommand result;
  result.Error = std::move(Error);
  return result;
}

/// A line that is the command Action.
inline TParsedCommand Accept(TAction Action) {
  TParsedCommand result;
  result.Ok = true;
  result.Action = std::move(Action);
  return result;
}

/// Reads one input line. Terminal allows "/msg UIN TEXT" and "/quit" as well.
/// {"cmd":"message","uin":"111","text":"…"} (with "advanced":true for an advanced one),
/// {"cmd":"url","uin":"111","description":"…","url":"…"}, {"cmd":"away-message","uin":"111"},
/// {"cmd":"list"}, {"cmd":"add","uin":"111","nick":"Ann","group":"Amis"} (nick optional),
/// {"cmd":"remove","uin":"111"}, {"cmd":"auth-request","uin":"111","reason":"…"},
/// {"cmd":"auth-reply","uin":"111","grant":true,"reason":"…"} (reason optional),
/// {"cmd":"status","status":"Away"} (a status name or a number), {"cmd":"watch","uin":"111"},
/// {"cmd":"unwatch","uin":"111"}, {"cmd":"peer","uin":"111","hex":"02…"}, the directory
/// commands (tools/cli/DirectoryCommands.h), {"cmd":"quit"}. Account numbers are strings
/// (or numbers); texts are UTF-8 and must have a Windows-1252 form.
TParsedCommand ParseCommand(std::string_view Line, bool Terminal);

}  // namespace icq::cli
