// The fields of a command object read into account numbers and Windows-1252 texts.
#include "tools/cli/CommandFields.h"

#include "tools/common/PasswordText.h"
#include "tools/common/Values.h"

#include <QJsonValue>

namespace icq::cli {

// Text goes to ParseUin; a JSON number must be whole and from 1 to 4294967295; any other type or a
// missing field gives nullopt.
std::optional<std::uint32_t> UinField(const QJsonObject& Fields) {
  const QJsonValue value = Fields.value(QStringLiteral("uin"));
  if (value.isString()) return common::ParseUin(value.toString().toStdString());
  if (value.isDouble()) {
    const double number = value.toDouble();
    // Range first, so the casts only see values that fit; the round trip rejects fractions: 111.5
    // becomes 111, and 111.0 differs from 111.5.
    if (number >= 1 && number <= 4294967295.0 && number == static_cast<double>(static_cast<std::uint64_t>(number)))
      return static_cast<std::uint32_t>(number);
  }
  return std::nullopt;
}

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

bool OptionalTextField(const QJsonObject& Fields, const char* Name, std::string& Ansi, std::string& Error) {
  // Only an absent field is skipped, leaving Ansi as the caller set it; an explicit null reaches
  // TextField and is refused.
  if (Fields.value(QLatin1String(Name)).isUndefined()) return true;
  return TextField(Fields, Name, Ansi, Error);
}

}  // namespace icq::cli
