// JSON lines through Qt's JSON classes: the events written and the commands read.
#include "tools/cli/JsonEvents.h"

#include "client/Client.h"
#include "icqworks/TextHelpers.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

namespace icq::cli {

namespace {

// The explicit length means embedded zero bytes are kept and no terminator is needed. Qt replaces
// invalid UTF-8 sequences with replacement characters instead of failing.
QString Utf8(std::string_view Text) { return QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size())); }

}  // namespace

// "event" is set first. A later member with the same name would overwrite it, because
// QJsonObject::insert replaces existing keys.
TJsonLine::TJsonLine(std::string_view Event) { Object.insert(QStringLiteral("event"), Utf8(Event)); }

// Only the value is converted from Windows-1252. The member name is taken as UTF-8 as it stands.
TJsonLine& TJsonLine::Text(std::string_view Name, std::string_view Ansi) {
  Object.insert(Utf8(Name), Utf8(AnsiToUtf8(Ansi)));
  return *this;
}

// QJsonValue stores numbers as double. Any magnitude below 2^53 comes out exact, which covers all
// the 8-, 16- and 32-bit values passed here.
TJsonLine& TJsonLine::Number(std::string_view Name, std::int64_t Value) {
  Object.insert(Utf8(Name), static_cast<qint64>(Value));
  return *this;
}

TJsonLine& TJsonLine::Bool(std::string_view Name, bool Value) {
  Object.insert(Utf8(Name), Value);
  return *this;
}

// The line is split at its first '=': "111=Ann" gives uin "111" and nick "Ann". For "111", find
// returns npos, so substr(0, npos) takes the whole line as uin and nick stays empty.
TJsonLine& TJsonLine::Contacts(std::string_view Name, const std::vector<std::string>& Lines) {
  QJsonArray list;
  for (const std::string& line : Lines) {
    const auto equals = line.find('=');
    const std::string_view uin = std::string_view(line).substr(0, equals);
    const std::string_view nick =
        equals == std::string::npos ? std::string_view() : std::string_view(line).substr(equals + 1);
    QJsonObject contact;
    contact.insert(QStringLiteral("uin"), Utf8(AnsiToUtf8(uin)));
    contact.insert(QStringLiteral("nick"), Utf8(AnsiToUtf8(nick)));
    list.append(contact);
  }
  Object.insert(Utf8(Name), list);
  return *this;
}

// The numeric UIN is written as decimal text, matching the other "uin" members, which are all
// strings. The item, ID and group numbers stay JSON numbers.
TJsonLine& TJsonLine::StoredItems(std::string_view Name, const std::vector<TServerListItem>& Items) {
  QJsonArray list;
  for (const TServerListItem& item : Items) {
    QJsonObject entry;
    entry.insert(QStringLiteral("uin"), QString::number(item.UIN));
    entry.insert(QStringLiteral("nick"), Utf8(AnsiToUtf8(item.Nick)));
    entry.insert(QStringLiteral("itemType"), item.ItemType);
    entry.insert(QStringLiteral("itemId"), item.ItemID);
    entry.insert(QStringLiteral("groupId"), item.GroupID);
    entry.insert(QStringLiteral("groupName"), Utf8(AnsiToUtf8(item.GroupName)));
    list.append(entry);
  }
  Object.insert(Utf8(Name), list);
  return *this;
}

TJsonLine& TJsonLine::Texts(std::string_view Name, const std::vector<std::string>& Ansi) {
  QJsonArray list;
  for (const std::string& text : Ansi) list.append(Utf8(AnsiToUtf8(text)));
  Object.insert(Utf8(Name), list);
  return *this;
}

TJsonLine& TJsonLine::NamedTexts(std::string_view Name, const std::vector<std::string>& Lines) {
  QJsonArray list;
  for (const std::string& line : Lines) {
    const auto equals = line.find('=');
    const std::string_view name = std::string_view(line).substr(0, equals);
    const std::string_view text =
        equals == std::string::npos ? std::string_view() : std::string_view(line).substr(equals + 1);
    QJsonObject entry;
    entry.insert(QStringLiteral("name"), Utf8(AnsiToUtf8(name)));
    entry.insert(QStringLiteral("text"), Utf8(AnsiToUtf8(text)));
    list.append(entry);
  }
  Object.insert(Utf8(Name), list);
  return *this;
}

// Compact output has no whitespace and no trailing newline; the caller adds the line end. Keys
// come out sorted, because QJsonObject keeps them in that order.
std::string TJsonLine::Line() const { return QJsonDocument(Object).toJson(QJsonDocument::Compact).toStdString(); }

// Three checks run in order: the JSON syntax, then that the root is an object, then the "cmd"
// member. Fields is filled before the third check, so a missing "cmd" still leaves the object
// there, with Ok false.
TJsonCommand ParseJsonCommand(std::string_view Line) {
  TJsonCommand result;
  QJsonParseError error;
  const QJsonDocument document =
      QJsonDocument::fromJson(QByteArray(Line.data(), static_cast<qsizetype>(Line.size())), &error);
  if (error.error != QJsonParseError::NoError) {
    // The offset is the character position Qt reports into this line, which helps locate the fault
    // in a long command.
    result.Error = "not JSON: " + error.errorString().toStdString() + " at offset " + std::to_string(error.offset);
    return result;
  }
  if (!document.isObject()) {
    result.Error = "a command is a JSON object";
    return result;
  }
  result.Fields = document.object();
  const QJsonValue name = result.Fields.value(QStringLiteral("cmd"));
  // "cmd" must be a non-empty string. A number, null, an empty string or a missing key all give
  // the same error.
  if (!name.isString() || name.toString().isEmpty()) {
    result.Error = "a command object needs \"cmd\" with the command's name";
    return result;
  }
  result.Name = name.toString();
  result.Ok = true;
  return result;
}

// The object is built here without TJsonLine, so Message is taken as UTF-8 and is not converted
// from Windows-1252.
std::string CommandErrorLine(std::string_view Message) {
  QJsonObject object;
  object.insert(QStringLiteral("event"), QStringLiteral("CommandError"));
  object.insert(QStringLiteral("message"), Utf8(Message));
  return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

}  // namespace icq::cli
