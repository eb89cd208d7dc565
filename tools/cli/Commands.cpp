// Command lines of caldrin-cli login into actions, with the texts converted to Windows-1252.
#include "tools/cli/Commands.h"

#include "tools/cli/JsonEvents.h"
#include "tools/common/PasswordText.h"
#include "tools/common/Values.h"

#include <QJsonValue>

#include <optional>

namespace icq::cli {
namespace {

TParsedCommand Refuse(std::string Error) {
  TParsedCommand result;
  result.Error = std::move(Error);
  return result;
}

TParsedCommand Accept(TAction Action) {
  TParsedCommand result;
  result.Ok = true;
  result.Action = std::move(Action);
  return result;
}

// The account number of field "uin": decimal text, or a whole JSON number.
std::optional<std::uint32_t> UinField(const QJsonObject& Fields) {
  const QJsonValue value = Fields.value(QStringLiteral("uin"));
  if (value.isString()) return common::ParseUin(value.toString().toStdString());
  if (value.isDouble()) {
    const double number = value.toDouble();
    if (number >= 1 && number <= 4294967295.0 && number == static_cast<double>(static_cast<std::uint64_t>(number)))
      return static_cast<std::uint32_t>(number);
  }
  return std::nullopt;
}

// Field Name as Windows-1252 into Ansi; false with Error when it is missing, not a text
// or not encodable.
bool TextField(const QJsonObject& Fields, const char* Name, std::string& Ansi, std::string& Error) {
  const QJsonValue value = Fields.value(QLatin1String(Name));
  if (!value.isString()) {
    Error = std::string("\"") + Name + "\" must be a text";
    return false;
  }
  const common::TPasswordBytes bytes = common::PasswordToAnsi(value.toString());
  if (bytes.Problem != common::TPasswordProblem::None) {
    Error = std::string("\"") + Name + "\" holds a character that Windows-1252 cannot encode";
    return false;
  }
  Ansi = bytes.Bytes;
  return true;
}

// The byte that separates a URL message's description from its address.
constexpr char UrlSeparator = '\xFE';

TParsedCommand TerminalCommand(std::string_view Line) {
  if (Line == "/quit") return Accept(TAction{});
  if (!Line.starts_with("/msg ")) return Refuse("unknown command; /msg UIN TEXT and /quit are known");
  Line.remove_prefix(5);
  const auto space = Line.find(' ');
  if (space == std::string_view::npos || space + 1 >= Line.size()) return Refuse("usage: /msg UIN TEXT");
  const auto uin = common::ParseUin(Line.substr(0, space));
  if (!uin) return Refuse("/msg: \"" + std::string(Line.substr(0, space)) + "\" is not an account number");
  const common::TPasswordBytes text = common::PasswordToAnsi(Line.substr(space + 1));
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
  if (Terminal && Line.starts_with('/')) return TerminalCommand(Line);
  const TJsonCommand command = ParseJsonCommand(Line);
  if (!command.Ok) return Refuse(command.Error);
  const QJsonObject& fields = command.Fields;
  const std::string name = command.Name.toStdString();
  TAction action;
  if (name == "quit") return Accept(action);
  const auto uin = UinField(fields);
  if (name != "message" && name != "url" && name != "away-message") return Refuse("unknown command \"" + name + "\"");
  if (!uin) return Refuse(name + ": \"uin\" must be an account number (1 to 4294967295)");
  action.UIN = *uin;
  std::string error;
  if (name == "message") {
    action.Kind = TActionKind::Message;
    const QJsonValue advanced = fields.value(QStringLiteral("advanced"));
    if (!advanced.isUndefined() && !advanced.isBool()) return Refuse("message: \"advanced\" must be true or false");
    action.Advanced = advanced.toBool(false);
    if (!TextField(fields, "text", action.Text, error)) return Refuse("message: " + error);
    if (action.Text.empty()) return Refuse("message: \"text\" is empty");
  } else if (name == "url") {
    action.Kind = TActionKind::Url;
    if (!TextField(fields, "description", action.Text, error) || !TextField(fields, "url", action.Url, error))
      return Refuse("url: " + error);
    if (action.Text.find(UrlSeparator) != std::string::npos)
      return Refuse("url: the description cannot hold \xC3\xBE, which separates it from the address");
    if (action.Url.empty()) return Refuse("url: \"url\" is empty");
  } else {
    action.Kind = TActionKind::AwayMessage;
  }
  return Accept(std::move(action));
}

}  // namespace icq::cli
