// Answers about users: the seven parts of the full details, the short details and the
// search results. Each fires its event only when the answer holds every field the event
// carries; the short details and the searches report a cut answer as not found.
#include "client/Client.h"
#include "client/detail/FieldReader.h"
#include "icqworks/DirectoryRequests.h"
#include "icqworks/LookupTables.h"
#include "icqworks/TextHelpers.h"
#include "net/detail/FireEvent.h"

#include <array>

namespace icq {

using detail::FireEvent;

namespace {

/// Past background and affiliation codes from this one on abandon the answer.
constexpr std::uint32_t BackgroundCodeLimit = 0x1FFF;
/// The byte of the general details that means authorization is required.
constexpr std::uint32_t GeneralAuthRequired = 1;
/// The byte of the short details that means no authorization is required.
constexpr std::uint32_t ShortNoAuth = 1;
/// The byte of a search hit that means authorization is required.
constexpr std::uint32_t HitAuthRequired = 0;
/// Before a search hit's account number: the length of its record.
constexpr std::size_t HitLengthSize = 2;

/// The value of the line named Number, or the empty text; with Remove, the line goes.
std::string RequestLine(std::vector<std::string>& Requests, std::uint16_t Number, bool Remove) {
  const std::string name = NumToStr(Number) + "=";
  for (auto line = Requests.begin(); line != Requests.end(); ++line) {
    if (!line->starts_with(name)) continue;
    std::string value = line->substr(name.size());
    if (Remove) Requests.erase(line);
    return value;
  }
  return {};
}

template <std::size_t N>
std::array<std::string, N> Texts(detail::TFieldReader& In) {
  std::array<std::string, N> texts;
  for (std::string& text : texts) text = In.LNTS();
  return texts;
}

/// Count lines of a 2-byte code and a text, named by Name; false when the answer is cut
/// short or a code reaches Limit.
template <typename NameOf>
bool CodedLines(detail::TFieldReader& In, NameOf Name, std::uint32_t Limit, std::vector<std::string>& Lines) {
  const std::uint32_t count = In.BE(1);
  for (std::uint32_t i = 0; i < count && In.Ok(); ++i) {
    const std::uint32_t code = In.LE(2);
    if (code >= Limit) return false;
    const std::string text = In.LNTS();
    Lines.push_back(Name(static_cast<std::uint16_t>(code)) + "=" + text);
  }
  return In.Ok();
}

}  // namespace

void TICQClient::HandleUserInfoReply(TPacketBuffer& Buf, std::uint16_t RequestNumber, std::uint16_t SubType) {
  detail::TFieldReader In(Buf);
  switch (SubType) {
    case MetaReplyGeneral:
    case MetaReplyWork:
    case MetaReplyPersonal:
    case MetaReplyAbout:
    case MetaReplyEmails:
    case MetaReplyInterests:
    case MetaReplyBackground:
      break;
    case MetaReplyShort: {
      ShortInfoUIN = RequestLine(ShortInfoRequests, RequestNumber, true);
      const std::string uin = ShortInfoUIN;
      if (In.BE(1) == MetaResultSuccess) {
        const auto t = Texts<4>(In);
        const bool auth = In.BE(1) != ShortNoAuth;
        if (In.Ok()) {
          FireEvent(OnInfoShort, this, uin, t[0], t[1], t[2], t[3], true, auth);
          return;
        }
      }
      const std::string none;
      FireEvent(OnInfoShort, this, uin, none, none, none, none, false, false);
      return;
    }
    case MetaReplySearchHit:
    case MetaReplySearchLast: {
      if (In.BE(1) == MetaResultSuccess) {
        In.Skip(HitLengthSize);
        const std::string uin = NumToStr(In.LE(4));
        const auto t = Texts<4>(In);
        const bool auth = In.BE(1) == HitAuthRequired;
        const auto status = static_cast<std::uint16_t>(In.LE(2));
        const auto gender = static_cast<std::uint8_t>(In.BE(1));
        const auto age = static_cast<std::uint8_t>(In.BE(1));
        if (In.Ok()) {
          FireEvent(OnSearchHit, this, uin, t[0], t[1], t[2], t[3], status, gender, age, SubType == MetaReplySearchLast,
                    auth);
          return;
        }
      }
      FireEvent(OnSearchEmpty, this);
      return;
    }
    case MetaReplySearchUIN: {
      if (In.BE(1) == MetaResultSuccess) {
        const std::string uin = NumToStr(In.LE(4));
        if (In.Ok()) {
          const std::string none;
          FireEvent(OnSearchHit, this, uin, none, none, none, none, std::uint16_t{0}, std::uint8_t{0}, std::uint8_t{0},
                    true, false);
          return;
        }
      }
      FireEvent(OnSearchEmpty, this);
      return;
    }
    default:
      return;
  }

  // The parts of the full details: the account number they were asked for, then the
  // result, which ends the answer silently unless it is a success.
  InfoUIN = RequestLine(InfoRequests, RequestNumber, false);
  const std::string uin = InfoUIN;
  if (In.BE(1) != MetaResultSuccess) return;
  switch (SubType) {
    case MetaReplyGeneral: {
      const auto t = Texts<11>(In);
      const auto country = static_cast<std::uint16_t>(In.LE(2));
      const auto timeZone = static_cast<std::uint8_t>(In.BE(1));
      const bool auth = In.BE(1) == GeneralAuthRequired;
      if (!In.Ok()) return;
      FireEvent(OnInfoGeneral, this, uin, t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8], t[9], t[10],
                CountryName(country), timeZone, auth);
      break;
    }
    case MetaReplyWork: {
      const auto place = Texts<6>(In);
      const auto country = static_cast<std::uint16_t>(In.LE(2));
      const auto job = Texts<3>(In);
      const auto occupation = static_cast<std::uint16_t>(In.LE(2));
      const std::string homepage = In.LNTS();
      if (!In.Ok()) return;
      FireEvent(OnInfoWork, this, uin, place[0], place[1], place[2], place[3], place[4], place[5], CountryName(country),
                job[0], job[1], job[2], OccupationName(occupation), homepage);
      break;
    }
    case MetaReplyPersonal: {
      const auto age = static_cast<std::uint16_t>(In.LE(2));
      const auto gender = static_cast<std::uint8_t>(In.BE(1));
      const std::string homepage = In.LNTS();
      const auto year = static_cast<std::uint16_t>(In.LE(2));
      const auto month = static_cast<std::uint8_t>(In.BE(1));
      const auto day = static_cast<std::uint8_t>(In.BE(1));
      std::array<std::string, 3> languages;
      for (std::string& language : languages) language = LanguageName(static_cast<std::uint8_t>(In.BE(1)));
      if (!In.Ok()) return;
      FireEvent(OnInfoPersonal, this, uin, age, gender, homepage, year, month, day, languages[0], languages[1],
                languages[2]);
      break;
    }
    case MetaReplyAbout: {
      const std::string about = In.LNTS();
      if (!In.Ok()) return;
      FireEvent(OnInfoAbout, this, uin, about);
      break;
    }
    case MetaReplyEmails: {
      std::vector<std::string> emails;
      const std::uint32_t count = In.BE(1);
      for (std::uint32_t i = 0; i < count && In.Ok(); ++i) {
        In.Skip(1);  // whether the address is published
        emails.push_back(In.LNTS());
      }
      if (!In.Ok()) return;
      FireEvent(OnInfoEmails, this, uin, std::move(emails));
      break;
    }
    case MetaReplyInterests: {
      std::vector<std::string> interests;
      // Every 16-bit code is a code: no limit.
      if (!CodedLines(In, InterestName, 0x10000, interests)) return;
      FireEvent(OnInfoInterests, this, uin, std::move(interests));
      break;
    }
    case MetaReplyBackground: {
      std::vector<std::string> backgrounds, affiliations;
      if (!CodedLines(In, BackgroundName, BackgroundCodeLimit, backgrounds) ||
          !CodedLines(In, AffiliationName, BackgroundCodeLimit, affiliations))
        return;
      FireEvent(OnInfoBackground, this, uin, std::move(backgrounds), std::move(affiliations));
      break;
    }
    default:
      break;
  }
}

}  // namespace icq
