// Parsers of the information-service requests; every read is checked against the bytes left.
// Texts are read as views of the request and copied once, into what the caller keeps.
#include "tools/server/DirectoryRequests.h"

#include "tools/server/Requests.h"

#include <initializer_list>

namespace icq::server {
namespace {

/// Size of the meta block's head: length, account number, type, request number.
constexpr std::size_t MetaHead = 10;

/// A little-endian reader over one request's data that fails once anything is missing.
class TReader {
 public:
  // Rest shrinks from the front as values are read. After the first failure Good stays false and
  // every later read gives 0 or an empty view, so a caller can read a whole record and test Ok
  // once.
  explicit TReader(std::string_view Data) : Rest(Data) {}
  bool Ok() const { return Good; }
  bool Done() const { return Good && Rest.empty(); }
  std::uint32_t LE(std::size_t Size) {
    if (!Good || Rest.size() < Size) return Fail();
    std::uint32_t value = 0;
    // Assembled little-endian: the bytes 0x34 0x12 read with Size 2 give 0x1234.
    for (std::size_t i = 0; i < Size; ++i) value |= std::uint32_t{static_cast<std::uint8_t>(Rest[i])} << (8 * i);
    Rest.remove_prefix(Size);
    return value;
  }
  /// One LNTS no longer than Limit bytes (its terminator left out), as a view of the data.
  std::string_view Text(std::size_t Limit) {
    const std::uint32_t counted = LE(2);
    // A length of 0 gives an empty text without failing and consumes only the length field.
    if (!Good || counted == 0) return {};
    // Needs all counted bytes, at most Limit of them before the zero, and a zero as the last one:
    // "hello" comes with length 6, and fails when Limit is 4. Length 0 has already returned, so
    // counted - 1 cannot wrap.
    if (Rest.size() < counted || counted - 1 > Limit || Rest[counted - 1] != '\0') return Fail(), std::string_view();
    const std::string_view text = Rest.substr(0, counted - 1);
    Rest.remove_prefix(counted);
    // A zero inside the text fails the read, even though the terminator was in place.
    if (text.find('\0') != std::string_view::npos) return Fail(), std::string_view();
    return text;
  }

 private:
  // Returns 0 so LE can return Fail() directly as its value.
  std::uint32_t Fail() {
    Good = false;
    return 0;
  }
  std::string_view Rest;
  bool Good = true;
};

// Checks the pairs in order and returns false at the first text longer than its limit.
bool Fits(std::initializer_list<std::pair<const std::string*, std::size_t>> Texts) {
  for (const auto& [text, limit] : Texts) {
    if (text->size() > limit) return false;
  }
  return true;
}

}  // namespace

// The same limits ParseGeneralDetails applies to the eleven texts of the general details.
bool WithinLimits(const TGeneralDetails& G) {
  return Fits({{&G.Nick, MaxNameText}, {&G.FirstName, MaxNameText}, {&G.LastName, MaxNameText},
               {&G.Email, MaxEmailText}, {&G.City, MaxNameText}, {&G.State, MaxNameText},
               {&G.Phone, MaxPhoneText}, {&G.Fax, MaxPhoneText}, {&G.Street, MaxStreetText},
               {&G.Cellular, MaxPhoneText}, {&G.Zip, MaxZipText}});
}

// Beyond the texts, also checks the list sizes and each entry's text against its limit.
bool WithinLimits(const TUserDetails& D) {
  const TWorkDetails& w = D.Work;
  if (!WithinLimits(D.General) || D.About.size() > MaxAboutText || D.Personal.Homepage.size() > MaxHomepageText)
    return false;
  if (!Fits({{&w.City, MaxNameText}, {&w.State, MaxNameText}, {&w.Phone, MaxPhoneText}, {&w.Fax, MaxPhoneText},
             {&w.Street, MaxStreetText}, {&w.Zip, MaxZipText}, {&w.Company, MaxStreetText},
             {&w.Department, MaxStreetText}, {&w.Position, MaxStreetText}, {&w.Homepage, MaxHomepageText}}))
    return false;
  if (D.Emails.size() > MaxEmails || D.Interests.size() > MaxInterests || D.Backgrounds.size() > MaxBackgrounds ||
      D.Affiliations.size() > MaxBackgrounds)
    return false;
  for (const TExtraEmail& email : D.Emails) {
    if (email.Address.size() > MaxEmailText) return false;
  }
  for (const auto* list : {&D.Interests, &D.Backgrounds, &D.Affiliations}) {
    for (const TCodedText& entry : *list) {
      if (entry.Text.size() > MaxListText) return false;
    }
  }
  return true;
}

// ParseMetaRequest checks the header and the type; this then reads TLV 1's length itself to bound
// the block and takes the subtype little-endian right after the 10-byte head.
bool ParseDirectoryRequest(std::string_view Body, TDirectoryRequest& Request) {
  TMetaRequest meta;
  if (!ParseMetaRequest(Body, meta) || meta.Type != MetaDirectory) return false;
  // ParseMetaRequest has checked TLV 1's header and its 10-byte head.
  if (Body.size() < 4 + MetaHead + 2) return false;
  // The TLV length is big-endian, unlike the little-endian block inside it.
  const std::size_t length = static_cast<std::uint8_t>(Body[2]) << 8 | static_cast<std::uint8_t>(Body[3]);
  if (length < MetaHead + 2 || Body.size() < 4 + length) return false;
  const std::string_view block = Body.substr(4, length);
  Request.Sequence = meta.Sequence;
  Request.SubType = static_cast<std::uint16_t>(static_cast<std::uint8_t>(block[MetaHead]) |
                                               static_cast<std::uint8_t>(block[MetaHead + 1]) << 8);
  // A view into Body: Body must outlive the request and what the parsers read from it.
  Request.Data = block.substr(MetaHead + 2);
  return true;
}

bool ParseUinQuery(std::string_view Data, std::uint32_t& UIN) {
  TReader in(Data);
  // Bytes after the number are ignored; only a short request fails.
  const std::uint32_t uin = in.LE(4);
  if (!in.Ok()) return false;
  UIN = uin;
  return true;
}

bool ParseEmailQuery(std::string_view Data, std::string& Email) {
  TReader in(Data);
  const std::string_view email = in.Text(MaxEmailText);
  if (!in.Ok()) return false;
  // Copied only after a successful read, so Email stays as it was on failure.
  Email = email;
  return true;
}

bool ParseNameQuery(std::string_view Data, TNameQuery& Query) {
  TReader in(Data);
  // Read into a local, so the caller's Query is untouched when any of the three texts fails.
  TNameQuery query;
  query.Nick = in.Text(MaxNameText);
  query.FirstName = in.Text(MaxNameText);
  query.LastName = in.Text(MaxNameText);
  if (!in.Ok()) return false;
  Query = std::move(query);
  return true;
}

bool ParseGeneralDetails(std::string_view Data, TGeneralDetails& General) {
  TReader in(Data);
  TGeneralDetails g;
  // The eleven texts in wire order, each with its own limit; after a failed read the rest stay
  // empty and Ok catches it below.
  for (auto [text, limit] : {std::pair{&g.Nick, MaxNameText}, {&g.FirstName, MaxNameText},
                             {&g.LastName, MaxNameText}, {&g.Email, MaxEmailText}, {&g.City, MaxNameText},
                             {&g.State, MaxNameText}, {&g.Phone, MaxPhoneText}, {&g.Fax, MaxPhoneText},
                             {&g.Street, MaxStreetText}, {&g.Cellular, MaxPhoneText}, {&g.Zip, MaxZipText}})
    *text = in.Text(limit);
  g.Country = static_cast<std::uint16_t>(in.LE(2));
  g.TimeZone = static_cast<std::uint8_t>(in.LE(1));
  const std::uint32_t auth = in.LE(1);
  const std::uint32_t publish = in.LE(1);
  // Both flag bytes must be 0 or 1; a 2 in either rejects the whole request.
  if (!in.Ok() || auth > 1 || publish > 1) return false;
  g.Auth = auth == 1;
  g.PublishEmail = publish == 1;
  General = std::move(g);
  return true;
}

bool ParseAboutText(std::string_view Data, std::string& About) {
  TReader in(Data);
  const std::string_view about = in.Text(MaxAboutText);
  if (!in.Ok()) return false;
  About = about;
  return true;
}

bool ParseNewPassword(std::string_view Data, std::string& Password) {
  TReader in(Data);
  const std::string_view password = in.Text(MaxPasswordText);
  // A length of 0 or 1 gives an empty password, which is refused here.
  if (!in.Ok() || password.empty()) return false;
  Password = password;
  return true;
}

bool ParseDeleteRequest(std::string_view Data, std::uint32_t& UIN, std::string& Password) {
  TReader in(Data);
  const std::uint32_t uin = in.LE(4);
  // Any password the account may have been given is checked, however long.
  const std::string_view password = in.Text(0xFFFF);
  if (!in.Ok()) return false;
  UIN = uin;
  Password = password;
  return true;
}

}  // namespace icq::server
