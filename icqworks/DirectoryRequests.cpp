// The information-service requests about users and the own account.
#include "icqworks/DirectoryRequests.h"

#include "icqworks/LoggedInRequests.h"
#include "icqworks/LookupTables.h"
#include "icqworks/detail/FrameRefusal.h"

#include <initializer_list>

namespace icq {

namespace {

/// The request's data, begun with its subtype.
struct TRequestData {
  // Writes the subtype first, little-endian, so every request's data begins with it.
  explicit TRequestData(std::uint16_t SubType) {
    PktReset(Data);
    PktPutLE(Data, SubType, 2);
  }
  // The request's data on its own; a text too long for it sets Data.Overflow, which Send checks.
  TPacketBuffer Data;
};

bool Send(TPacketBuffer& Buf, std::uint32_t OwnUIN, const TRequestData& Request, std::uint16_t& Seq,
          std::uint16_t& MetaSeq) {
  // Refuses before any frame is built, so Seq and MetaSeq stay as they were.
  if (Request.Data.Overflow) return detail::RefuseFrame(Buf, Seq, Seq);
  // Wraps the data in an information-service request of type 07D0, which takes the sequence
  // numbers.
  return BuildMetaRequest(Buf, OwnUIN, MetaDirectoryRequest, Request.Data.Data, Request.Data.Len, Seq, MetaSeq);
}

void BuildNumberRequest(TPacketBuffer& Buf, std::uint16_t SubType, std::uint32_t OwnUIN, std::uint32_t UIN,
                        std::uint16_t& Seq, std::uint16_t& MetaSeq) {
  TRequestData request(SubType);
  PktPutLE(request.Data, UIN, 4);
  // The data is only 6 bytes (subtype and UIN); Send's result is not passed on, since these
  // builders return nothing.
  Send(Buf, OwnUIN, request, Seq, MetaSeq);
}

bool BuildTextsRequest(TPacketBuffer& Buf, std::uint16_t SubType, std::uint32_t OwnUIN,
                       std::initializer_list<std::string_view> Texts, std::uint16_t& Seq, std::uint16_t& MetaSeq) {
  TRequestData request(SubType);
  // Each text is written in list order as LNTS; for example, an empty text adds 01 00 00.
  for (std::string_view text : Texts) PktPutLNTS(request.Data, text);
  return Send(Buf, OwnUIN, request, Seq, MetaSeq);
}

}  // namespace

void BuildInfoRequest(TPacketBuffer& Buf, std::uint32_t OwnUIN, std::uint32_t UIN, std::uint16_t& Seq,
                      std::uint16_t& MetaSeq) {
  BuildNumberRequest(Buf, MetaFullInfo, OwnUIN, UIN, Seq, MetaSeq);
}

void BuildShortInfoRequest(TPacketBuffer& Buf, std::uint32_t OwnUIN, std::uint32_t UIN, std::uint16_t& Seq,
                           std::uint16_t& MetaSeq) {
  BuildNumberRequest(Buf, MetaShortInfo, OwnUIN, UIN, Seq, MetaSeq);
}

void BuildSearchByUIN(TPacketBuffer& Buf, std::uint32_t OwnUIN, std::uint32_t UIN, std::uint16_t& Seq,
                      std::uint16_t& MetaSeq) {
  BuildNumberRequest(Buf, MetaSearchByUIN, OwnUIN, UIN, Seq, MetaSeq);
}

bool BuildSearchByEmail(TPacketBuffer& Buf, std::uint32_t OwnUIN, std::string_view Email, std::uint16_t& Seq,
                        std::uint16_t& MetaSeq) {
  return BuildTextsRequest(Buf, MetaSearchByEmail, OwnUIN, {Email}, Seq, MetaSeq);
}

bool BuildSearchByName(TPacketBuffer& Buf, std::uint32_t OwnUIN, std::string_view Nick, std::string_view FirstName,
                       std::string_view LastName, std::uint16_t& Seq, std::uint16_t& MetaSeq) {
  return BuildTextsRequest(Buf, MetaSearchByName, OwnUIN, {Nick, FirstName, LastName}, Seq, MetaSeq);
}

bool BuildSaveGeneralInfo(TPacketBuffer& Buf, std::uint32_t OwnUIN, const TGeneralInfo& Info, std::uint16_t& Seq,
                          std::uint16_t& MetaSeq) {
  std::uint16_t country = 0;
  // An empty Country is sent as code 0, and no lookup is made.
  if (!Info.Country.empty()) {
    const auto code = CountryCode(Info.Country);
    // A name missing from the country table refuses the whole request before any data is written.
    if (!code) return detail::RefuseFrame(Buf, Seq, Seq);
    country = *code;
  }
  TRequestData request(MetaSaveGeneral);
  // The order must match the general-details answer, because the service reads the fields by
  // position.
  for (const std::string* text : {&Info.Nick, &Info.FirstName, &Info.LastName, &Info.Email, &Info.City, &Info.State,
                                  &Info.Phone, &Info.Fax, &Info.Street, &Info.Cellular, &Info.Zip})
    PktPutLNTS(request.Data, *text);
  PktPutLE(request.Data, country, 2);
  PktPutLE(request.Data, Info.TimeZone, 1);
  // Flags are one byte each: 1 when set, 0 otherwise.
  PktPutLE(request.Data, Info.Auth ? 1 : 0, 1);
  PktPutLE(request.Data, Info.PublishEmail ? 1 : 0, 1);
  return Send(Buf, OwnUIN, request, Seq, MetaSeq);
}

bool BuildSaveAbout(TPacketBuffer& Buf, std::uint32_t OwnUIN, std::string_view Text, std::uint16_t& Seq,
                    std::uint16_t& MetaSeq) {
  return BuildTextsRequest(Buf, MetaSaveAbout, OwnUIN, {Text}, Seq, MetaSeq);
}

bool BuildChangePassword(TPacketBuffer& Buf, std::uint32_t OwnUIN, std::string_view NewPassword, std::uint16_t& Seq,
                         std::uint16_t& MetaSeq) {
  return BuildTextsRequest(Buf, MetaChangePassword, OwnUIN, {NewPassword}, Seq, MetaSeq);
}

bool BuildDeleteAccount(TPacketBuffer& Buf, std::uint32_t OwnUIN, std::string_view Password, std::uint16_t& Seq,
                        std::uint16_t& MetaSeq) {
  TRequestData request(MetaDeleteAccount);
  // The own account number is repeated inside the data, ahead of the password.
  PktPutLE(request.Data, OwnUIN, 4);
  PktPutLNTS(request.Data, Password);
  return Send(Buf, OwnUIN, request, Seq, MetaSeq);
}

}  // namespace icq
