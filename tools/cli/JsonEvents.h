// caldrin-cli's JSON Lines: the events it writes and the commands it reads.
#pragma once

#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace icq {
struct TServerListItem;
}

namespace icq::cli {

/// Builds {"event":"Name", ...} one member at a time; Line() gives it as compact JSON
/// without a line end. Members are written in the order of their names.
class TJsonLine {
 public:
  explicit TJsonLine(std::string_view Event);
  /// A text member from the client's Windows-1252 text (converted to UTF-8).
  TJsonLine& Text(std::string_view Name, std::string_view Ansi);
  TJsonLine& Number(std::string_view Name, std::int64_t Value);
  TJsonLine& Bool(std::string_view Name, bool Value);
  /// An array of {"uin":…,"nick":…} from Windows-1252 lines "uin=nick".
  TJsonLine& Contacts(std::string_view Name, const std::vector<std::string>& Lines);
  /// An array of {"uin","nick","itemType","itemId","groupId","groupName"} from the
  /// server-stored list's entries (texts Windows-1252).
  TJsonLine& StoredItems(std::string_view Name, const std::vector<TServerListItem>& Items);
  /// An array of texts from Windows-1252 texts.
  TJsonLine& Texts(std::string_view Name, const std::vector<std::string>& Ansi);
  /// An array of {"name":…,"text":…} from Windows-1252 lines "name=text" (a line without
  /// "=" is all name).
  TJsonLine& NamedTexts(std::string_view Name, const std::vector<std::string>& Lines);
  std::string Line() const;

 private:
  QJsonObject Object;
};

/// One command read from standard input: {"cmd":NAME, ...}.
struct TJsonCommand {
  bool Ok = false;
  /// The command's name and the whole object, its other fields included.
  QString Name;
  QJsonObject Fields;
  /// Why the line is not a command (when not Ok).
  std::string Error;
};

/// Parses one input line (without its line end) as a command object.
TJsonCommand ParseJsonCommand(std::string_view Line);

/// The event that answers a line that is not a valid command: {"event":"CommandError","message":...}.
std::string CommandErrorLine(std::string_view Message);

}  // namespace icq::cli
