// The user-details and search events of the client as JSON lines.
#include "tools/cli/DirectoryEvents.h"

#include "client/Client.h"

#include <string>
#include <vector>

namespace icq::cli {

// Each assignment replaces any handler the client already had for that event, and each lambda
// keeps its own copy of Print, so the function passed in need not outlive this call. Every member
// goes through TJsonLine: texts through Text (converted from Windows-1252), codes through Number,
// flags through Bool.
void ReportDirectoryEvents(TICQClient& Client, const std::function<void(const TJsonLine&)>& Print) {
  Client.OnInfoGeneral = [Print](TICQClient*, const std::string& UIN, const std::string& Nick,
                                 const std::string& FirstName, const std::string& LastName, const std::string& Email,
                                 const std::string& City, const std::string& State, const std::string& Phone,
                                 const std::string& Fax, const std::string& Street, const std::string& Cellular,
                                 const std::string& Zip, const std::string& Country, std::uint8_t TimeZone, bool Auth) {
    // Country is written as a text member, as the client passes it. TimeZone is an unsigned 8-bit
    // value, so "timeZone" is always a number from 0 to 255. The output lists members in name
    // order, not in the order of this chain.
    Print(TJsonLine("InfoGeneral")
              .Text("uin", UIN)
              .Text("nick", Nick)
              .Text("firstName", FirstName)
              .Text("lastName", LastName)
              .Text("email", Email)
              .Text("city", City)
              .Text("state", State)
              .Text("phone", Phone)
              .Text("fax", Fax)
              .Text("street", Street)
              .Text("cellular", Cellular)
              .Text("zip", Zip)
              .Text("country", Country)
              .Number("timeZone", TimeZone)
              .Bool("auth", Auth));
  };
  Client.OnInfoWork = [Print](TICQClient*, const std::string& UIN, const std::string& City, const std::string& State,
                              const std::string& Phone, const std::string& Fax, const std::string& Street,
                              const std::string& Zip, const std::string& Country, const std::string& Company,
                              const std::string& Department, const std::string& Position, const std::string& Occupation,
                              const std::string& Homepage) {
    // Every member here is a text, so each one passes through the Windows-1252 conversion in Text.
    Print(TJsonLine("InfoWork")
              .Text("uin", UIN)
              .Text("city", City)
              .Text("state", State)
              .Text("phone", Phone)
              .Text("fax", Fax)
              .Text("street", Street)
              .Text("zip", Zip)
              .Text("country", Country)
              .Text("company", Company)
              .Text("department", Department)
              .Text("position", Position)
              .Text("occupation", Occupation)
              .Text("homepage", Homepage));
  };
  Client.OnInfoPersonal = [Print](TICQClient*, const std::string& UIN, std::uint16_t Age, std::uint8_t Gender,
                                  const std::string& Homepage, std::uint16_t BirthYear, std::uint8_t BirthMonth,
                                  std::uint8_t BirthDay, const std::string& Language1, const std::string& Language2,
                                  const std::string& Language3) {
    // Age, gender and the birth fields are written as plain numbers, exactly as they arrive. Only
    // the homepage and the three language names are converted as texts.
    Print(TJsonLine("InfoPersonal")
              .Text("uin", UIN)
              .Number("age", Age)
              .Number("gender", Gender)
              .Text("homepage", Homepage)
              .Number("birthYear", BirthYear)
              .Number("birthMonth", BirthMonth)
              .Number("birthDay", BirthDay)
              .Text("language1", Language1)
              .Text("language2", Language2)
              .Text("language3", Language3));
  };
  Client.OnInfoAbout = [Print](TICQClient*, const std::string& UIN, const std::string& About) {
    Print(TJsonLine("InfoAbout").Text("uin", UIN).Text("about", About));
  };
  // Texts keeps the order of List. An empty list still produces the member, as "emails":[].
  Client.OnInfoEmails = [Print](TICQClient*, const std::string& UIN, std::vector<std::string> List) {
    Print(TJsonLine("InfoEmails").Text("uin", UIN).Texts("emails", List));
  };
  Client.OnInfoInterests = [Print](TICQClient*, const std::string& UIN, std::vector<std::string> List) {
    // NamedTexts splits each entry at its first '=' only, so "x=y=z" gives name "x" and text
    // "y=z". An entry without '=' gives an empty text.
    Print(TJsonLine("InfoInterests").Text("uin", UIN).NamedTexts("interests", List));
  };
  Client.OnInfoBackground = [Print](TICQClient*, const std::string& UIN, std::vector<std::string> Backgrounds,
                                    std::vector<std::string> Affiliations) {
    // The two arrays are built independently of each other and may have different lengths. Either
    // one can be empty.
    Print(TJsonLine("InfoBackground")
              .Text("uin", UIN)
              .NamedTexts("backgrounds", Backgrounds)
              .NamedTexts("affiliations", Affiliations));
  };
  Client.OnInfoShort = [Print](TICQClient*, const std::string& UIN, const std::string& Nick,
                               const std::string& FirstName, const std::string& LastName, const std::string& Email,
                               bool Found, bool Auth) {
    // The line is printed whatever the value of Found. A consumer must read "found" before
    // trusting the texts.
    Print(TJsonLine("InfoShort")
              .Text("uin", UIN)
              .Text("nick", Nick)
              .Text("firstName", FirstName)
              .Text("lastName", LastName)
              .Text("email", Email)
              .Bool("found", Found)
              .Bool("auth", Auth));
  };
  Client.OnSearchHit = [Print](TICQClient*, const std::string& UIN, const std::string& Nick,
                               const std::string& FirstName, const std::string& LastName, const std::string& Email,
                               std::uint16_t Status, std::uint8_t Gender, std::uint8_t Age, bool LastResult,
                               bool Auth) {
    // Each hit is printed as its own line. LastResult is passed through unchanged, and this code
    // does not track it.
    Print(TJsonLine("SearchHit")
              .Text("uin", UIN)
              .Text("nick", Nick)
              .Text("firstName", FirstName)
              .Text("lastName", LastName)
              .Text("email", Email)
              .Number("status", Status)
              .Number("gender", Gender)
              .Number("age", Age)
              .Bool("lastResult", LastResult)
              .Bool("auth", Auth));
  };
  // The line holds only its event member: {"event":"SearchEmpty"}.
  Client.OnSearchEmpty = [Print](TICQClient*) { Print(TJsonLine("SearchEmpty")); };
}

}  // namespace icq::cli
