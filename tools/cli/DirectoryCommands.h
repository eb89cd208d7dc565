// The directory commands of caldrin-cli login: user details, searches, the own details,
// the password and the account's deletion.
#pragma once

#include "tools/cli/Commands.h"

#include <QJsonObject>

#include <optional>
#include <string>
#include <string_view>

namespace icq::cli {

/// Reads command Name when it is one of the directory's, nullopt otherwise:
/// {"cmd":"info","uin":"111"}, {"cmd":"short-info","uin":"111"},
/// {"cmd":"search","uin":"111"}, {"cmd":"search","email":"…"},
/// {"cmd":"search","nick":"…","firstName":"…","lastName":"…"} (any of the three; a search
/// takes one kind of key), {"cmd":"set-info",…} with the fields of InfoGeneral (nick,
/// firstName, lastName, email, city, state, phone, fax, street, cellular, zip: texts;
/// country: a country's name; timeZone: -128 to 255; auth, publishEmail: true or false; a
/// field left out is sent empty), {"cmd":"set-about","text":"…"}, {"cmd":"password"},
/// {"cmd":"delete-account"}. Texts that the request cannot carry in one frame, or that hold
/// a zero character, are refused.
std::optional<TParsedCommand> ParseDirectoryCommand(const std::string& Name, const QJsonObject& Fields);

/// Completes a Password or DeleteAccount action with the password typed on the line that
/// followed it (UTF-8, or bytes taken as Windows-1252): refused when it is empty, has no
/// Windows-1252 form, or (a new password) cannot be carried by the change request or by a
/// later login.
TParsedCommand WithPassword(TAction Action, std::string_view Typed);

}  // namespace icq::cli
