// The admin command set-info: field names, value checks, and one transaction for all.
#include "tools/server/AdminCommand.h"

#include "tools/server/AccountStore.h"
#include "tools/server/DetailsStore.h"

#include "icqworks/LookupTables.h"
#include "tools/common/PasswordText.h"
#include "tools/common/Values.h"

#include <functional>
#include <optional>

namespace icq::server {
namespace {

/// Text in double quotes. Built by appending: GCC 12 warns falsely (-Wrestrict) on a
/// literal put before a temporary string.
std::string Quoted(std::string_view Text) {
  std::string quoted;
  quoted.reserve(Text.size() + 2);
  quoted += '"';
  quoted += Text;
  quoted += '"';
  return quoted;
}

using TText = std::string* (*)(TUserDetails&);

// One row per plain text field: the name accepted before "=", a function giving the address of the
// matching string inside the details, and the most bytes the stored value may have.
struct TTextField {
  const char* Name;
  TText Text;
  std::size_t Limit;
};

// clang-format off
const TTextField TextFields[] = {
    {"nick", [](TUserDetails& D) { return &D.General.Nick; }, MaxNameText},
    {"firstName", [](TUserDetails& D) { return &D.General.FirstName; }, MaxNameText},
    {"lastName", [](TUserDetails& D) { return &D.General.LastName; }, MaxNameText},
    {"email", [](TUserDetails& D) { return &D.General.Email; }, MaxEmailText},
    {"city", [](TUserDetails& D) { return &D.General.City; }, MaxNameText},
    {"state", [](TUserDetails& D) { return &D.General.State; }, MaxNameText},
    {"phone", [](TUserDetails& D) { return &D.General.Phone; }, MaxPhoneText},
    {"fax", [](TUserDetails& D) { return &D.General.Fax; }, MaxPhoneText},
    {"street", [](TUserDetails& D) { return &D.General.Street; }, MaxStreetText},
    {"cellular", [](TUserDetails& D) { return &D.General.Cellular; }, MaxPhoneText},
    {"zip", [](TUserDetails& D) { return &D.General.Zip; }, MaxZipText},
    {"workCity", [](TUserDetails& D) { return &D.Work.City; }, MaxNameText},
    {"workState", [](TUserDetails& D) { return &D.Work.State; }, MaxNameText},
    {"workPhone", [](TUserDetails& D) { return &D.Work.Phone; }, MaxPhoneText},
    {"workFax", [](TUserDetails& D) { return &D.Work.Fax; }, MaxPhoneText},
    {"workStreet", [](TUserDetails& D) { return &D.Work.Street; }, MaxStreetText},
    {"workZip", [](TUserDetails& D) { return &D.Work.Zip; }, MaxZipText},
    {"company", [](TUserDetails& D) { return &D.Work.Company; }, MaxStreetText},
    {"department", [](TUserDetails& D) { return &D.Work.Department; }, MaxStreetText},
    {"position", [](TUserDetails& D) { return &D.Work.Position; }, MaxStreetText},
    {"workHomepage", [](TUserDetails& D) { return &D.Work.Homepage; }, MaxHomepageText},
    {"homepage", [](TUserDetails& D) { return &D.Personal.Homepage; }, MaxHomepageText},
    {"about", [](TUserDetails& D) { return &D.About; }, MaxAboutText},
};
// clang-format on

/// A number from Min to Max, in decimal, with an optional minus sign.
std::optional<long> Number(std::string_view Text, long Min, long Max) {
  // Only one leading minus is stripped before the digits are parsed, and the range test runs on
  // the signed result. For example, with Min -24 and Max 24, "-5" parses "5", becomes -5 and
  // passes, while "30" parses but fails the range check.
  const bool negative = !Text.empty() && Text.front() == '-';
  const auto value = common::ParseDecimal(negative ? Text.substr(1) : Text, 1000000);
  if (!value) return std::nullopt;
  const long number = negative ? -static_cast<long>(*value) : static_cast<long>(*value);
  if (number < Min || number > Max) return std::nullopt;
  return number;
}

// Only these six exact lowercase spellings are taken, so "True" or "YES" yield nullopt.
std::optional<bool> Flag(std::string_view Text) {
  if (Text == "true" || Text == "1" || Text == "yes") return true;
  if (Text == "false" || Text == "0" || Text == "no") return false;
  return std::nullopt;
}

/// Entries "NAME=TEXT" separated by ";", the name from a table through Code.
bool CodedList(std::string_view Value, std::size_t Most, const std::function<std::optional<std::uint16_t>(std::string_view)>& Code,
               std::vector<TCodedText>& List, std::string& Error) {
  // List is emptied first, so an empty Value leaves the field with no entries. On failure it keeps
  // whatever entries were read before the bad one.
  List.clear();
  while (!Value.empty()) {
    // Each pass cuts off the text before the next ';'. With no ';' left, substr(0, npos) takes the
    // rest and Value becomes empty, which ends the loop. For example, "A=x;;B=y" yields "A=x",
    // then an empty entry that is skipped, then "B=y".
    const auto end = Value.find(';');
    const std::string_view entry = Value.substr(0, end);
    Value = end == std::string_view::npos ? std::string_view() : Value.substr(end + 1);
    if (entry.empty()) continue;
    // An entry without '=' uses the whole entry as the name and stores an empty text for it.
    const auto equals = entry.find('=');
    const std::string_view name = entry.substr(0, equals);
    const auto code = Code(name);
    if (!code) {
      Error = Quoted(name) + " is not a name of its table";
      return false;
    }
    const std::string text(equals == std::string_view::npos ? std::string_view() : entry.substr(equals + 1));
    List.push_back({*code, text});
  }
  // The count is checked only after every name has been looked up, so an unknown name is reported
  // before a list that is too long.
  if (List.size() > Most) {
    Error = "at most " + std::to_string(Most) + " entries";
    return false;
  }
  // The text limit is checked per entry after the count, so the first long entry in order is the
  // one reported.
  for (const TCodedText& entry : List) {
    if (entry.Text.size() > MaxListText) {
      Error = "an entry's text is longer than " + std::to_string(MaxListText) + " bytes";
      return false;
    }
  }
  return true;
}

// Returns false so that callers can write "return Fail(...)". The field name is put in front so
// the message tells which assignment failed.
bool Fail(std::string& Error, std::string_view Field, const std::string& Why) {
  Error = std::string(Field) + ": " + Why;
  return false;
}

}  // namespace

// The names of the text table are joined by single spaces, and the literal below lists the fields
// handled by the branches of SetInfoField. That literal has to change whenever a branch is added
// or renamed.
std::string SetInfoFields() {
  std::string names;
  for (const TTextField& field : TextFields) names += std::string(names.empty() ? "" : " ") + field.Name;
  return names +
         " country workCountry timeZone auth publishEmail age gender birthYear birthMonth birthDay"
         " language1 language2 language3 occupation emails interests backgrounds affiliations";
}

bool SetInfoField(TUserDetails& D, std::string_view Field, std::string_view Raw, std::string& Error) {
  // Every limit below counts the converted bytes, not the bytes of the argument. A character
  // taking two UTF-8 bytes counts as one once it has a Windows-1252 form. A character without one
  // fails before the field name is even looked up.
  const common::TPasswordBytes converted = common::PasswordToAnsi(Raw);
  if (converted.Problem == common::TPasswordProblem::Unencodable)
    return Fail(Error, Field, "a character has no Windows-1252 form");
  const std::string& value = converted.Bytes;
  // The text table is searched first. The first row whose name equals Field wins, and its value
  // replaces the whole string.
  for (const TTextField& field : TextFields) {
    if (Field != field.Name) continue;
    if (value.size() > field.Limit)
      return Fail(Error, Field, "longer than " + std::to_string(field.Limit) + " bytes");
    if (value.find('\0') != std::string::npos) return Fail(Error, Field, "holds a zero byte");
    *field.Text(D) = value;
    return true;
  }
  // Records the error through Fail but returns the optional itself, so each numeric branch stores
  // only on success and reports failure through has_value().
  auto number = [&](long Min, long Max) -> std::optional<long> {
    const auto n = Number(value, Min, Max);
    if (!n) Fail(Error, Field, "not a number from " + std::to_string(Min) + " to " + std::to_string(Max));
    return n;
  };
  // An empty value clears the code to 0 before the lookup result is looked at, so "country="
  // resets the field. The error quotes Raw, the argument as typed, not the converted bytes.
  auto coded = [&](std::optional<std::uint16_t> Code, std::uint16_t& Target) {
    if (value.empty()) {
      Target = 0;
      return true;
    }
    if (!Code) return Fail(Error, Field, Quoted(Raw) + " is not a name of its table");
    Target = *Code;
    return true;
  };
  if (Field == "country") return coded(CountryCode(value), D.General.Country);
  if (Field == "workCountry") return coded(CountryCode(value), D.Work.Country);
  if (Field == "occupation") return coded(OccupationCode(value), D.Work.Occupation);
  if (Field == "language1" || Field == "language2" || Field == "language3") {
    const std::optional<std::uint8_t> code = LanguageCode(value);
    // The last character picks the slot: "language1" gives '1'-'1' = 0 and "language3" gives 2.
    // The lookup is done before the empty check, but an empty value clears the slot whatever it
    // returned.
    std::uint8_t& target = D.Personal.Languages[static_cast<std::size_t>(Field.back() - '1')];
    if (value.empty()) {
      target = 0;
      return true;
    }
    if (!code) return Fail(Error, Field, Quoted(Raw) + " is not a language of its table");
    target = *code;
    return true;
  }
  if (Field == "auth" || Field == "publishEmail") {
    const auto flag = Flag(value);
    if (!flag) return Fail(Error, Field, "not true or false");
    (Field == "auth" ? D.General.Auth : D.General.PublishEmail) = *flag;
    return true;
  }
  if (Field == "timeZone") {
    // Negative zones are kept modulo 256 when cast to the unsigned byte: -3 is stored as 253 and
    // 24 as 24.
    const auto n = number(-24, 24);
    if (n) D.General.TimeZone = static_cast<std::uint8_t>(*n);
    return n.has_value();
  }
  if (Field == "gender") {
    if (value == "female" || value == "male" || value.empty()) {
      // Empty gives 0, "female" gives 1 and "male" gives 2. Any other value must be a number from
      // 0 to 2, so "1" and "female" store the same thing.
      D.Personal.Gender = value.empty() ? 0 : value == "female" ? 1 : 2;
      return true;
    }
    const auto n = number(0, 2);
    if (n) D.Personal.Gender = static_cast<std::uint8_t>(*n);
    return n.has_value();
  }
  if (Field == "age") {
    const auto n = number(0, 150);
    if (n) D.Personal.Age = static_cast<std::uint16_t>(*n);
    return n.has_value();
  }
  if (Field == "birthYear") {
    const auto n = number(0, 9999);
    if (n) D.Personal.BirthYear = static_cast<std::uint16_t>(*n);
    return n.has_value();
  }
  if (Field == "birthMonth" || Field == "birthDay") {
    // The day may be anything from 0 to 31 whatever the month is; only the bounds are enforced
    // here.
    const auto n = number(0, Field == "birthMonth" ? 12 : 31);
    if (n) (Field == "birthMonth" ? D.Personal.BirthMonth : D.Personal.BirthDay) = static_cast<std::uint8_t>(*n);
    return n.has_value();
  }
  if (Field == "emails") {
    // The list is cleared first, so "emails=" leaves no addresses. Addresses are split at ',' and
    // empty pieces are skipped, so "a@x,,b@y" stores two addresses.
    D.Emails.clear();
    std::string_view rest(value);
    while (!rest.empty()) {
      const auto end = rest.find(',');
      const std::string_view address = rest.substr(0, end);
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
      if (address.empty()) continue;
      if (address.size() > MaxEmailText)
        return Fail(Error, Field, "an address is longer than " + std::to_string(MaxEmailText) + " bytes");
      D.Emails.push_back({true, std::string(address)});
    }
    // The count is checked only after all addresses were taken, so an over-long address is
    // reported before too many addresses.
    if (D.Emails.size() > MaxEmails) return Fail(Error, Field, "at most " + std::to_string(MaxEmails) + " addresses");
    return true;
  }
  // Receives CodedList's message, which Fail then prefixes with the field name.
  std::string why;
  if (Field == "interests") {
    if (!CodedList(value, MaxInterests, InterestCode, D.Interests, why)) return Fail(Error, Field, why);
    return true;
  }
  if (Field == "backgrounds" || Field == "affiliations") {
    const bool past = Field == "backgrounds";
    // Each arm is wrapped in the same std::function type so that the conditional has one type
    // matching CodedList's parameter.
    const std::function<std::optional<std::uint16_t>(std::string_view)> code =
        past ? std::function<std::optional<std::uint16_t>(std::string_view)>(BackgroundCode)
             : std::function<std::optional<std::uint16_t>(std::string_view)>(AffiliationCode);
    // Backgrounds and affiliations share the MaxBackgrounds limit and differ only in the lookup
    // table and the target list.
    if (!CodedList(value, MaxBackgrounds, code, past ? D.Backgrounds : D.Affiliations, why))
      return Fail(Error, Field, why);
    return true;
  }
  // Reached only when no table row and no branch above matched the name.
  Error = "unknown field \"" + std::string(Field) + "\"";
  return false;
}

int RunSetInfo(const std::string& Path, const std::vector<std::string>& Args, std::string& Message) {
  // Args[0] is the account number, and every later argument is one FIELD=VALUE assignment.
  if (Args.size() < 2) {
    Message = "set-info needs an account number and at least one FIELD=VALUE";
    return AdminBadArguments;
  }
  const auto uin = common::ParseUin(Args[0]);
  if (!uin) {
    Message = "\"" + Args[0] + "\" is not an account number (1 to 4294967295)";
    return AdminBadArguments;
  }
  // Assignments run in argument order and stop at the first bad one, leaving its reason in
  // Message. A later assignment to the same field replaces an earlier one: "nick=a nick=b" stores
  // "b".
  auto apply = [&](TUserDetails& Details) {
    for (std::size_t i = 1; i < Args.size(); ++i) {
      const auto equals = Args[i].find('=');
      if (equals == std::string::npos) {
        Message = "\"" + Args[i] + "\" is not FIELD=VALUE";
        return false;
      }
      if (!SetInfoField(Details, std::string_view(Args[i]).substr(0, equals),
                        std::string_view(Args[i]).substr(equals + 1), Message))
        return false;
    }
    return true;
  };
  // Every assignment is checked before the database is opened.
  TUserDetails scratch;
  if (!apply(scratch)) return AdminBadArguments;

  // Failing to open the database gives AdminDatabaseFailed with the store's own error text.
  TAccountStore accounts(Path);
  if (!accounts.IsOpen()) {
    Message = "cannot open the database " + Path + ": " + accounts.Error();
    return AdminDatabaseFailed;
  }
  TDetailsStore store(accounts);
  TUserDetails details;
  // Loading first keeps every field the arguments do not name, and a missing account comes back as
  // NotFound before anything is written.
  TStoreResult result = store.Load(*uin, details);
  if (result == TStoreResult::Ok) {
    // The result is not checked because each assignment's outcome depends only on its argument
    // text, and the same arguments already passed on the scratch details.
    apply(details);
    result = store.SaveAll(*uin, details);
  }
  switch (result) {
    case TStoreResult::Ok:
      Message = "details of " + std::to_string(*uin) + " saved";
      return AdminDone;
    case TStoreResult::NotFound:
      Message = "no account " + std::to_string(*uin);
      return AdminNoAccount;
    // Any other result, from Load or from SaveAll, is reported with the store's error text.
    default:
      Message = "database error: " + store.Error();
      return AdminDatabaseFailed;
  }
}

}  // namespace icq::server
