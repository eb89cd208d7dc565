// Command lines of caldrin-cli login into actions, with the texts converted to Windows-1252.
#include "tools/cli/Commands.h"

#include "tools/cli/CommandFields.h"
#include "tools/cli/DirectoryCommands.h"
#include "tools/cli/JsonEvents.h"
#include "tools/common/PasswordText.h"
#include "tools/common/Values.h"

#include "icqworks/LookupTables.h"

#include <QJsonValue>

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>

namespace icq::cli {
namespace {

// The status of field "status": a name of the status table (any case), or a 32-bit number
// (a JSON number, or decimal or 0x hex text).
std::optional<std::uint32_t> StatusField(const QJsonObject& Fields) {
  // Names are tried before numbers, so a name is never read as a code; 0 is allowed here, unlike
  // an account number, and a fractional or out-of-range number gives nullopt.
  const QJsonValue value = Fields.value(QStringLiteral("status"));
  if (value.isString()) {
    const std::string text = value.toString().toStdString();
    if (auto code = StatusCode(text)) return code;
    if (auto code = common::ParseCode(text, 0xFFFFFFFFu)) return static_cast<std::uint32_t>(*code);
    return std::nullopt;
  }
  if (value.isDouble()) {
    const double number = value.toDouble();
    if (number >= 0 && number <= 4294967295.0 && number == static_cast<double>(static_cast<std::uint64_t>(number)))
      return static_cast<std::uint32_t>(number);
  }
  return std::nullopt;
}

// The longest nickname or group name the server-stored list holds.
constexpr std::size_t MaxListName = 255;

// The byte that separates a URL message's description from its address.
constexpr char UrlSeparator = '\xFE';

// Everything after the first space after the UIN is the text, spaces included: "/msg 111 hi there"
// gives UIN 111 and text "hi there". "/quit" accepts a default TAction, whose kind is Quit.
TParsedCommand TerminalCommand(std::string_view Line) {
  if (Line == "/quit") return Accept(TAction{});
  if (!Line.starts_with("/msg ")) return Refuse("unknown command; /msg UIN TEXT and /quit are known");
  Line.remove_prefix(5);
  const auto space = Line.find(' ');
  // Refuses "/msg 111" and "/msg 111 ": both lack a non-empty text after the space.
  if (space == std::string_view::npos || space + 1 >= Line.size()) return Refuse("usage: /msg UIN TEXT");
  const auto uin = common::ParseUin(Line.substr(0, space));
  if (!uin) return Refuse("/msg: \"" + std::string(Line.substr(0, space)) + "\" is not an account number");
  const common::TPasswordBytes text = common::PasswordToAnsi(Line.substr(space + 1));
  // A character without a Windows-1252 form refuses the whole line rather than being dropped.
  if (text.Problem != common::TPasswordProblem::None)
    return Refuse("the text holds a character that Windows-1252 cannot encode");
  TAction action;
  action.Kind = TActionKind::Message;
  action.UIN = *uin;
  action.Text = text.Bytes;
  return Accept(std::move(action));
}

}  // namespace

TParsedCommand ParseCommand(std::string_view Line, bool Terminal) {
  // Only at a terminal does a leading slash mean a slash command; otherwise every line must be
  // JSON.
  if (Terminal && Line.starts_with('/')) return TerminalCommand(Line);
  const TJsonCommand command = ParseJsonCommand(Line);
  // A line that is not a well-formed command object is refused with the JSON parser's own error.
  if (!command.Ok) return Refuse(command.Error);
  const QJsonObject& fields = command.Fields;
  const std::string name = command.Name.toStdString();
  TAction action;
  // A default TAction already has kind Quit, so nothing is set.
  if (name == "quit") return Accept(action);
  if (name == "list") {
    action.Kind = TActionKind::List;
    return Accept(action);
  }
  if (name == "status") {
    action.Kind = TActionKind::Status;
    const auto status = StatusField(fields);
    if (!status)
      return Refuse(
          "status: \"status\" must be a status name (Online, Away, N/A, Occupied, DND, FFC, Invisible) or a 32-bit "
          "number");
    action.Status = *status;
    return Accept(action);
  }
  // Directory commands are tried before the UIN table; nullopt means the name is not one of them.
  if (auto directory = ParseDirectoryCommand(name, fields)) return std::move(*directory);
  // Every command in this table needs a "uin", checked once before the switch.
  static const std::map<std::string, TActionKind, std::less<>> withUin{{"message", TActionKind::Message},
                                                                       {"url", TActionKind::Url},
                                                                       {"away-message", TActionKind::AwayMessage},
                                                                       {"add", TActionKind::Add},
                                                                       {"remove", TActionKind::Remove},
                                                                       {"auth-request", TActionKind::AuthRequest},
                                                                       {"auth-reply", TActionKind::AuthReply},
                                                                       {"watch", TActionKind::Watch},
                                                                       {"unwatch", TActionKind::Unwatch},
                                                                       {"peer", TActionKind::Peer}};
  const auto kind = withUin.find(name);
  if (kind == withUin.end()) return Refuse("unknown command \"" + name + "\"");
  const auto uin = UinField(fields);
  if (!uin) return Refuse(name + ": \"uin\" must be an account number (1 to 4294967295)");
  action.Kind = kind->second;
  action.UIN = *uin;
  // Shared by the text readers below, which fill it on failure.
  std::string error;
  switch (action.Kind) {
    case TActionKind::Message: {
      const QJsonValue advanced = fields.value(QStringLiteral("advanced"));
      if (!advanced.isUndefined() && !advanced.isBool()) return Refuse("message: \"advanced\" must be true or false");
      // An absent field gives false; anything but a boolean was refused above.
      action.Advanced = advanced.toBool(false);
      if (!TextField(fields, "text", action.Text, error)) return Refuse("message: " + error);
      if (action.Text.empty()) return Refuse("message: \"text\" is empty");
      break;
    }
    case TActionKind::Url:
      // The description may be empty but must be a text; the error names whichever of the two
      // fields failed first.
      if (!TextField(fields, "description", action.Text, error) || !TextField(fields, "url", action.Url, error))
        return Refuse("url: " + error);
      // Checked on the converted bytes, where the separator is the single byte 0xFE.
      if (action.Text.find(UrlSeparator) != std::string::npos)
        return Refuse("url: the description cannot hold \xC3\xBE, which separates it from the address");
      if (action.Url.empty()) return Refuse("url: \"url\" is empty");
      break;
    case TActionKind::Add:
      // The nickname is optional and stays empty when absent; the group must be present and
      // non-empty.
      if (!OptionalTextField(fields, "nick", action.Nick, error) || !TextField(fields, "group", action.Group, error))
        return Refuse("add: " + error);
      if (action.Group.empty()) return Refuse("add: \"group\" is empty");
      // The limit counts Windows-1252 bytes, one per character, so 255 characters pass and 256 do
      // not.
      if (action.Nick.size() > MaxListName || action.Group.size() > MaxListName)
        return Refuse("add: \"nick\" and \"group\" hold at most " + std::to_string(MaxListName) + " bytes");
      break;
    case TActionKind::AuthRequest:
      // An absent reason leaves Text empty.
      if (!OptionalTextField(fields, "reason", action.Text, error)) return Refuse("auth-request: " + error);
      break;
    case TActionKind::AuthReply: {
      const QJsonValue grant = fields.value(QStringLiteral("grant"));
      // Unlike "advanced", "grant" has no default and must be given.
      if (!grant.isBool()) return Refuse("auth-reply: \"grant\" must be true or false");
      action.Grant = grant.toBool();
      if (!OptionalTextField(fields, "reason", action.Text, error)) return Refuse("auth-reply: " + error);
      break;
    }
    case TActionKind::Peer: {
      const QJsonValue hex = fields.value(QStringLiteral("hex"));
      const QByteArray digits = hex.toString().toLatin1();
      // A non-string "hex" becomes an empty byte array and fails here. Two digits per byte, so at
      // most 16384 digits give the 8192-byte limit.
      const bool valid = hex.isString() && !digits.isEmpty() && digits.size() % 2 == 0 &&
                         digits.size() <= 2 * 8192 &&
                         std::all_of(digits.begin(), digits.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
      if (!valid) return Refuse("peer: \"hex\" must be 1 to 8192 bytes as pairs of hexadecimal digits");
      action.Packet = QByteArray::fromHex(digits).toStdString();
      // The packet has at least one byte here, since the digits were not empty.
      if (static_cast<std::uint8_t>(action.Packet[0]) != 0x02) return Refuse("peer: the packet must begin with 02");
      break;
    }
    // Nothing more to read for away-message, remove, watch and unwatch.
    default:
      break;
  }
  return Accept(std::move(action));
}

}  // namespace icq::cli
