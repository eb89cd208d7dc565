// Builders of the information service's answers, written with the packet toolkit.
#include "tools/server/DirectoryAnswers.h"

#include "icqworks/PacketBuffer.h"

namespace icq::server {
namespace {

// Written into every reply's meta block right after the account number.
constexpr std::uint16_t MetaDirectoryReply = 0x07DA;

/// The reply SubType carrying Result and the data in Data: one frame, or empty.
std::string Reply(const TReplyTo& To, std::uint16_t SubType, std::uint8_t Result, const TPacketBuffer* Data,
                  std::uint16_t& Seq) {
  TPacketBuffer value;
  PktReset(value);
  PktPutLE(value, 0, 2);  // the length of what follows, set below
  PktPutLE(value, To.UIN, 4);
  PktPutLE(value, MetaDirectoryReply, 2);
  PktPutLE(value, To.MetaSeq, 2);
  PktPutLE(value, SubType, 2);
  PktPutBE(value, Result, 1);
  if (Data) PktPutBytes(value, Data->Data, Data->Len);
  // An overflow in either buffer makes the whole answer empty, before Seq is touched.
  if (value.Overflow || (Data && Data->Overflow)) return {};
  // Counts everything after the 2-byte length field: for a bare result 4 + 2 + 2 + 2 + 1 = 11
  // bytes.
  const auto length = static_cast<std::uint16_t>(value.Len - 2);
  value.Data[0] = static_cast<std::uint8_t>(length & 0xFF);
  value.Data[1] = static_cast<std::uint8_t>(length >> 8);
  TPacketBuffer buf;
  // A copy of the counter, so a frame that overflows leaves Seq unchanged; the number is committed
  // only after the frame is complete.
  std::uint16_t next = Seq;
  PktPutFlap(buf, 2, next);
  PktPutSnac(buf, 0x0015, 0x0003, 0, To.RequestId);
  // The whole meta block, length included, travels as the bytes of TLV 1.
  PktPutTLVBytes(buf, 1, value.Len, value.Data);
  PktFinishFlap(buf);
  if (buf.Overflow) return {};
  Seq = next;
  return std::string(reinterpret_cast<const char*>(buf.Data), buf.Len);
}

// One count byte, then for each entry its code (LE16) and its text as LNTS.
void CodedTexts(TPacketBuffer& Data, const std::vector<TCodedText>& Entries) {
  PktPutBE(Data, static_cast<std::uint32_t>(Entries.size()), 1);
  for (const TCodedText& entry : Entries) {
    PktPutLE(Data, entry.Code, 2);
    PktPutLNTS(Data, entry.Text);
  }
}

}  // namespace

std::string BuildDirectoryResult(const TReplyTo& To, std::uint16_t SubType, std::uint8_t Result, std::uint16_t& Seq) {
  return Reply(To, SubType, Result, nullptr, Seq);
}

// One buffer is reused, reset before each part; each add builds its frame at once, so the seven
// frames carry consecutive sequence numbers in sending order.
std::vector<std::string> BuildFullDetails(const TReplyTo& To, const TUserDetails& Details, std::uint16_t& Seq) {
  std::vector<std::string> frames;
  auto add = [&](std::uint16_t SubType, const TPacketBuffer& Data) {
    frames.push_back(Reply(To, SubType, ResultSuccess, &Data, Seq));
  };
  TPacketBuffer data;

  const TGeneralDetails& g = Details.General;
  PktReset(data);
  for (const std::string* text : {&g.Nick, &g.FirstName, &g.LastName, &g.Email, &g.City, &g.State, &g.Phone, &g.Fax,
                                  &g.Street, &g.Cellular, &g.Zip})
    PktPutLNTS(data, *text);
  PktPutLE(data, g.Country, 2);
  PktPutBE(data, g.TimeZone, 1);
  // The full details write 1 when authorization is required, while the short details and search
  // hits write the opposite byte.
  PktPutBE(data, g.Auth ? 1 : 0, 1);
  add(ReplyGeneral, data);

  const TWorkDetails& w = Details.Work;
  PktReset(data);
  for (const std::string* text : {&w.City, &w.State, &w.Phone, &w.Fax, &w.Street, &w.Zip}) PktPutLNTS(data, *text);
  PktPutLE(data, w.Country, 2);
  for (const std::string* text : {&w.Company, &w.Department, &w.Position}) PktPutLNTS(data, *text);
  PktPutLE(data, w.Occupation, 2);
  PktPutLNTS(data, w.Homepage);
  add(ReplyWork, data);

  const TPersonalDetails& p = Details.Personal;
  PktReset(data);
  PktPutLE(data, p.Age, 2);
  PktPutBE(data, p.Gender, 1);
  PktPutLNTS(data, p.Homepage);
  PktPutLE(data, p.BirthYear, 2);
  PktPutBE(data, p.BirthMonth, 1);
  PktPutBE(data, p.BirthDay, 1);
  // The language bytes follow with no count in front of them.
  for (const std::uint8_t language : p.Languages) PktPutBE(data, language, 1);
  add(ReplyPersonal, data);

  PktReset(data);
  PktPutLNTS(data, Details.About);
  add(ReplyAbout, data);

  PktReset(data);
  PktPutBE(data, static_cast<std::uint32_t>(Details.Emails.size()), 1);
  for (const TExtraEmail& email : Details.Emails) {
    PktPutBE(data, email.Published ? 1 : 0, 1);
    PktPutLNTS(data, email.Address);
  }
  add(ReplyEmails, data);

  PktReset(data);
  CodedTexts(data, Details.Interests);
  add(ReplyInterests, data);

  PktReset(data);
  CodedTexts(data, Details.Backgrounds);
  // Backgrounds and affiliations share one frame: two lists back to back, each with its own count.
  CodedTexts(data, Details.Affiliations);
  add(ReplyBackgrounds, data);
  return frames;
}

std::string BuildShortDetails(const TReplyTo& To, const TGeneralDetails& General, std::uint16_t& Seq) {
  TPacketBuffer data;
  PktReset(data);
  for (const std::string* text : {&General.Nick, &General.FirstName, &General.LastName, &General.Email})
    PktPutLNTS(data, *text);
  PktPutBE(data, General.Auth ? 0 : 1, 1);
  return Reply(To, ReplyShort, ResultSuccess, &data, Seq);
}

std::string BuildSearchHit(const TReplyTo& To, const TSearchHit& Hit, std::uint16_t Status, bool Last,
                           std::uint16_t& Seq) {
  TPacketBuffer data;
  PktReset(data);
  PktPutLE(data, 0, 2);  // the record's length, set below
  PktPutLE(data, Hit.UIN, 4);
  for (const std::string* text : {&Hit.Nick, &Hit.FirstName, &Hit.LastName, &Hit.Email}) PktPutLNTS(data, *text);
  PktPutBE(data, Hit.Auth ? 0 : 1, 1);
  PktPutLE(data, Status, 2);
  PktPutBE(data, Hit.Gender, 1);
  PktPutLE(data, Hit.Age, 2);
  // The record length counts the bytes after its own two, from the number to the age.
  const auto length = static_cast<std::uint16_t>(data.Len - 2);
  data.Data[0] = static_cast<std::uint8_t>(length & 0xFF);
  data.Data[1] = static_cast<std::uint8_t>(length >> 8);
  // Last only changes the subtype; the record is the same.
  return Reply(To, Last ? ReplySearchLast : ReplySearchHit, ResultSuccess, &data, Seq);
}

}  // namespace icq::server
