// Directory command objects into actions; each text is checked against the request that
// will carry it, so a refused command sends nothing.
#include "tools/cli/DirectoryCommands.h"

#include "tools/cli/CommandFields.h"
#include "tools/common/PasswordText.h"

#include "icqworks/DirectoryRequests.h"
#include "icqworks/LookupTables.h"
#include "icqworks/PacketBuffer.h"
#include "icqworks/SignOnRequests.h"

#include <QJsonValue>

#include <cmath>
#include <memory>

namespace icq::cli {
namespace {

// Whether the request that Build fills fits in one frame; the builders decide.
template <typename TBuild>
bool Fits(TBuild Build) {
  // Builds the request into a throwaway buffer with throwaway sequence counters, so the real
  // counters are left as they are; only the builder's yes or no is kept.
  auto scratch = std::make_unique<TPacketBuffer>();
  std::uint16_t seq = 0;
  std::uint16_t metaSeq = 0;
  return Build(*scratch, seq, metaSeq);
}

// TextField, also refusing a zero character, which the service's texts end at.
bool DirectoryText(const QJsonObject& Fields, const char* Name, bool Optional, std::string& Ansi, std::string& Error) {
  // When an optional field is absent, Ansi keeps its earlier value and that value is what gets
  // searched for a zero byte.
  if (!(Optional ? OptionalTextField(Fields, Name, Ansi, Error) : TextField(Fields, Name, Ansi, Error))) return false;
  if (Ansi.find('\0') != std::string::npos) {
    Error = std::string("\"") + Name + "\" holds a zero character";
    return false;
  }
  return true;
}

// The texts of set-info, in the order of the details.
struct TInfoText {
  const char* Name;
  std::string TGeneralInfo::*Field;
};
// One table serves both the check for unknown keys and the reading of the texts, so a name added
// here is accepted and read.
constexpr TInfoText InfoTexts[] = {{"nick", &TGeneralInfo::Nick},
                                   {"firstName", &TGeneralInfo::FirstName},
                                   {"lastName", &TGeneralInfo::LastName},
                                   {"email", &TGeneralInfo::Email},
                                   {"city", &TGeneralInfo::City},
                                   {"state", &TGeneralInfo::State},
                                   {"phone", &TGeneralInfo::Phone},
                                   {"fax", &TGeneralInfo::Fax},
                                   {"street", &TGeneralInfo::Street},
                                   {"cellular", &TGeneralInfo::Cellular},
                                   {"zip", &TGeneralInfo::Zip}};

TParsedCommand SetInfo(const QJsonObject& Fields) {
  TAction action;
  action.Kind = TActionKind::SetInfo;
  TGeneralInfo& info = action.General;
  std::string error;
  // Unknown keys are refused before anything is read, so a misspelt field such as "nickname" fails
  // instead of being ignored.
  for (auto it = Fields.begin(); it != Fields.end(); ++it) {
    const std::string key = it.key().toStdString();
    bool known = key == "cmd" || key == "country" || key == "timeZone" || key == "auth" || key == "publishEmail";
    for (const TInfoText& text : InfoTexts) known = known || key == text.Name;
    if (!known) return Refuse("set-info: unknown field \"" + key + "\"");
  }
  // Every text is optional; an absent one keeps the value TGeneralInfo starts with.
  for (const TInfoText& text : InfoTexts)
    if (!DirectoryText(Fields, text.Name, true, info.*text.Field, error)) return Refuse("set-info: " + error);
  const QJsonValue country = Fields.value(QStringLiteral("country"));
  if (!country.isUndefined()) {
    if (!country.isString()) return Refuse("set-info: \"country\" must be a country's name");
    info.Country = country.toString().toStdString();
    // An empty string skips the lookup; a non-empty one must be a name CountryCode knows. The name
    // itself, not its code, is stored.
    if (!info.Country.empty() && !CountryCode(info.Country))
      return Refuse("set-info: \"" + info.Country + "\" is not a country's name");
  }
  const QJsonValue zone = Fields.value(QStringLiteral("timeZone"));
  if (!zone.isUndefined()) {
    // The 1000 fallback for a non-number lies outside the range, so such values fail the test
    // below as well as isDouble.
    const double hours = zone.toDouble(1000);
    if (!zone.isDouble() || hours < -128 || hours > 255 || hours != std::floor(hours))
      return Refuse("set-info: \"timeZone\" must be a whole number from -128 to 255");
    // Only the low eight bits are kept: -2 becomes 254, 200 stays 200.
    info.TimeZone = static_cast<std::uint8_t>(static_cast<int>(hours) & 0xFF);
  }
  // Each flag is left alone when absent and refused when not a boolean.
  for (const auto& [name, flag] :
       {std::pair{"auth", &TGeneralInfo::Auth}, std::pair{"publishEmail", &TGeneralInfo::PublishEmail}}) {
    const QJsonValue value = Fields.value(QLatin1String(name));
    if (value.isUndefined()) continue;
    if (!value.isBool()) return Refuse(std::string("set-info: \"") + name + "\" must be true or false");
    info.*flag = value.toBool();
  }
  // Built with account number 0 only after every field has passed, so a refusal here comes from
  // the length the builder allows.
  if (!Fits([&](TPacketBuffer& Buf, std::uint16_t& Seq, std::uint16_t& MetaSeq) {
        return BuildSaveGeneralInfo(Buf, 0, info, Seq, MetaSeq);
      }))
    return Refuse("set-info: the details are too long for one request");
  return Accept(std::move(action));
}

TParsedCommand Search(const QJsonObject& Fields) {
  // contains counts a field that is present even as null, so {"uin":null,"email":"a"} names two
  // modes and is refused.
  const bool byUin = Fields.contains(QStringLiteral("uin"));
  const bool byEmail = Fields.contains(QStringLiteral("email"));
  const bool byName = Fields.contains(QStringLiteral("nick")) || Fields.contains(QStringLiteral("firstName")) ||
                      Fields.contains(QStringLiteral("lastName"));
  // Exactly one mode must be named: "uin" with "email" sums to 2, and no field at all sums to 0;
  // both are refused.
  if (int(byUin) + int(byEmail) + int(byName) != 1)
    return Refuse("search: give \"uin\", or \"email\", or any of \"nick\", \"firstName\" and \"lastName\"");
  TAction action;
  std::string error;
  if (byUin) {
    // A UIN search is complete once the number is valid; no request length is checked for it.
    const auto uin = UinField(Fields);
    if (!uin) return Refuse("search: \"uin\" must be an account number (1 to 4294967295)");
    action.Kind = TActionKind::SearchUIN;
    action.UIN = *uin;
    return Accept(std::move(action));
  }
  if (byEmail) {
    action.Kind = TActionKind::SearchEmail;
    if (!DirectoryText(Fields, "email", false, action.Text, error)) return Refuse("search: " + error);
    if (action.Text.empty()) return Refuse("search: \"email\" is empty");
    if (!Fits([&](TPacketBuffer& Buf, std::uint16_t& Seq, std::uint16_t& MetaSeq) {
          return BuildSearchByEmail(Buf, 0, action.Text, Seq, MetaSeq);
        }))
      return Refuse("search: \"email\" is too long for one request");
    return Accept(std::move(action));
  }
  action.Kind = TActionKind::SearchName;
  // Each name may be absent, but at least one must hold text.
  if (!DirectoryText(Fields, "nick", true, action.Nick, error) ||
      !DirectoryText(Fields, "firstName", true, action.FirstName, error) ||
      !DirectoryText(Fields, "lastName", true, action.LastName, error))
    return Refuse("search: " + error);
  if (action.Nick.empty() && action.FirstName.empty() && action.LastName.empty())
    return Refuse("search: \"nick\", \"firstName\" and \"lastName\" are all empty");
  if (!Fits([&](TPacketBuffer& Buf, std::uint16_t& Seq, std::uint16_t& MetaSeq) {
        return BuildSearchByName(Buf, 0, action.Nick, action.FirstName, action.LastName, Seq, MetaSeq);
      }))
    return Refuse("search: the names are too long for one request");
  return Accept(std::move(action));
}

}  // namespace

// Returns nullopt only for a name it does not know, letting the caller go on to its own commands;
// a known name always yields a result, accepted or refused.
std::optional<TParsedCommand> ParseDirectoryCommand(const std::string& Name, const QJsonObject& Fields) {
  TAction action;
  if (Name == "info" || Name == "short-info") {
    const auto uin = UinField(Fields);
    if (!uin) return Refuse(Name + ": \"uin\" must be an account number (1 to 4294967295)");
    action.Kind = Name == "info" ? TActionKind::Info : TActionKind::ShortInfo;
    action.UIN = *uin;
    return Accept(std::move(action));
  }
  if (Name == "search") return Search(Fields);
  if (Name == "set-info") return SetInfo(Fields);
  if (Name == "set-about") {
    action.Kind = TActionKind::SetAbout;
    std::string error;
    if (!DirectoryText(Fields, "text", false, action.Text, error)) return Refuse("set-about: " + error);
    // Unlike the search texts, an empty "text" passes here.
    if (!Fits([&](TPacketBuffer& Buf, std::uint16_t& Seq, std::uint16_t& MetaSeq) {
          return BuildSaveAbout(Buf, 0, action.Text, Seq, MetaSeq);
        }))
      return Refuse("set-about: \"text\" is too long for one request");
    return Accept(std::move(action));
  }
  if (Name == "password" || Name == "delete-account") {
    action.Kind = Name == "password" ? TActionKind::Password : TActionKind::DeleteAccount;
    // Accepted without a password: it follows on the next input line and is added by WithPassword.
    return Accept(std::move(action));
  }
  return std::nullopt;
}

// Action is expected to be Password or DeleteAccount; the kind chooses both the name in messages
// and the request that must fit.
TParsedCommand WithPassword(TAction Action, std::string_view Typed) {
  const std::string name = Action.Kind == TActionKind::Password ? "password" : "delete-account";
  const common::TPasswordBytes bytes = common::PasswordToAnsi(Typed);
  if (bytes.Problem != common::TPasswordProblem::None)
    return Refuse(name + ": the password holds a character that Windows-1252 cannot encode");
  if (bytes.Bytes.empty()) return Refuse(name + ": the password is empty");
  // A password must be non-empty and free of zero bytes, the same rule as the directory texts.
  if (bytes.Bytes.find('\0') != std::string::npos) return Refuse(name + ": the password holds a zero character");
  const bool fits = Fits([&](TPacketBuffer& Buf, std::uint16_t& Seq, std::uint16_t& MetaSeq) {
    if (Action.Kind == TActionKind::DeleteAccount) return BuildDeleteAccount(Buf, 0, bytes.Bytes, Seq, MetaSeq);
    // A new password must fit both the change request and a login request built with the largest
    // account number.
    return BuildChangePassword(Buf, 0, bytes.Bytes, Seq, MetaSeq) &&
           BuildLoginRequest(Buf, 4294967295u, bytes.Bytes, Seq);
  });
  if (!fits) return Refuse(name + ": the password is too long");
  // Text is set only once every check has passed.
  Action.Text = bytes.Bytes;
  return Accept(std::move(Action));
}

}  // namespace icq::cli
