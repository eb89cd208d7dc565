// Reading the fields of a caldrin-cli command object: account numbers and texts.
#pragma once

#include <QJsonObject>

#include <cstdint>
#include <optional>
#include <string>

namespace icq::cli {

/// The account number of field "uin": decimal text, or a whole JSON number (1 to 2^32-1).
std::optional<std::uint32_t> UinField(const QJsonObject& Fields);

/// Field Name as Windows-1252 into Ansi; false with Error when it is missing, not a text
/// or holds a character that Windows-1252 cannot encode.
bool TextField(const QJsonObject& Fields, const char* Name, std::string& Ansi, std::string& Error);

/// Field Name like TextField, left as it is when the field is absent.
bool OptionalTextField(const QJsonObject& Fields, const char* Name, std::string& Ansi, std::string& Error);

}  // namespace icq::cli
