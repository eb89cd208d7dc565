// Builders of the server's frames, written with the packet toolkit's primitives.
#include "tools/server/Answers.h"

#include "icqworks/PacketBuffer.h"
#include "icqworks/TextHelpers.h"

namespace icq::server {
namespace {

// Sent as TLV 1 in the self information and in the online and offline notifications.
constexpr std::uint16_t UserClassIcq = 0x0050;
// Sent as TLV 4 in every login refusal.
constexpr std::string_view PasswordHelp = "http://www.icq.com/password/";
constexpr std::string_view MotdText = "Welcome to the Caldrin local server.";

// Copies exactly Len bytes of the buffer into a string, so the result can hold zero bytes.
std::string Bytes(const TPacketBuffer& Buf) { return std::string(reinterpret_cast<const char*>(Buf.Data), Buf.Len); }

/// A channel-2 frame holding SNAC Family/SubType and Body.
std::string SnacFrame(std::uint16_t Family, std::uint16_t SubType, std::string_view Body, std::uint16_t& Seq,
                      std::uint32_t ReqID = 0) {
  // Takes the next number from Seq for the frame header. The SNAC flags are always 0, and ReqID
  // defaults to 0, which TConnection::Send then replaces with a notice id.
  TPacketBuffer buf;
  PktPutFlap(buf, 2, Seq);
  PktPutSnac(buf, Family, SubType, 0, ReqID);
  PktPutStr(buf, Body);
  PktFinishFlap(buf);
  return Bytes(buf);
}

/// The body of an answer built in a scratch packet.
std::string Body(const TPacketBuffer& Buf) { return Bytes(Buf); }

}  // namespace

// A channel-1 frame whose only content is the 4-byte big-endian value 1.
std::string BuildGreeting(std::uint16_t& Seq) {
  TPacketBuffer buf;
  PktPutFlap(buf, 1, Seq);
  PktPutBE(buf, 1, 4);
  PktFinishFlap(buf);
  return Bytes(buf);
}

// Channel 4 with nothing after the header.
std::string BuildServerClose(std::uint16_t& Seq) {
  TPacketBuffer buf;
  PktPutFlap(buf, 4, Seq);
  PktFinishFlap(buf);
  return Bytes(buf);
}

std::string BuildRegistrationGranted(std::string_view BlockHead, std::uint32_t UIN, std::uint16_t& Seq) {
  TPacketBuffer value;
  PktReset(value);
  // BlockHead is cut or zero-padded to exactly 40 bytes; a 30-byte BlockHead gets 10 zero bytes.
  // The value is then 40 + 2 + 4 + 4 = 50 bytes, with the number starting at offset 42.
  std::string head(BlockHead.substr(0, 40));
  head.resize(40, '\0');
  PktPutStr(value, head);
  PktPutBE(value, 0, 2);
  PktPutLE(value, UIN, 4);
  // Since head always has 40 bytes, this copies four bytes. When BlockHead was shorter than 20
  // bytes, some of them are padding zeros.
  PktPutStr(value, std::string_view(head).substr(16, 4));
  TPacketBuffer body;
  PktReset(body);
  PktPutTLVBytes(body, 1, value.Len, value.Data);
  return SnacFrame(0x0017, 0x0005, Body(body), Seq);
}

std::string BuildRegistrationRefused(std::uint16_t Code, std::uint16_t& Seq) {
  TPacketBuffer body;
  PktReset(body);
  PktPutBE(body, Code, 2);
  return SnacFrame(0x0017, 0x0001, Body(body), Seq);
}

std::string BuildLoginGranted(std::uint32_t UIN, std::string_view Address, std::string_view Cookie,
                              std::uint16_t& Seq) {
  TPacketBuffer buf;
  PktPutFlap(buf, 4, Seq);
  // The number goes out as its decimal text, not as binary.
  PktPutTLVStr(buf, 1, NumToStr(UIN));
  PktPutTLVStr(buf, 5, Address);
  PktPutTLVStr(buf, 6, Cookie);
  PktFinishFlap(buf);
  return Bytes(buf);
}

std::string BuildLoginRefused(std::uint32_t UIN, std::uint16_t Code, std::uint16_t& Seq) {
  TPacketBuffer buf;
  PktPutFlap(buf, 4, Seq);
  PktPutTLVStr(buf, 1, NumToStr(UIN));
  // Only LoginTooOften puts TLV 8 first. Every other code, LoginBadPassword and
  // LoginUseAnotherMethod included, puts TLV 4 first.
  if (Code == LoginTooOften) {
    PktPutTLVInt(buf, 8, 2, Code);
    PktPutTLVStr(buf, 4, PasswordHelp);
  } else {
    PktPutTLVStr(buf, 4, PasswordHelp);
    PktPutTLVInt(buf, 8, 2, Code);
  }
  PktFinishFlap(buf);
  return Bytes(buf);
}

std::string BuildFamilyError(std::uint16_t Family, std::uint16_t Code, std::uint16_t& Seq) {
  TPacketBuffer body;
  PktReset(body);
  PktPutBE(body, Code, 2);
  return SnacFrame(Family, 0x0001, Body(body), Seq);
}

// Built once on the first call. The family list and the version list both walk it, so they stay in
// the same order.
const std::vector<std::uint16_t>& ServedFamilies() {
  static const std::vector<std::uint16_t> families{0x0001, 0x0002, 0x0003, 0x0004, 0x0009, 0x0013, 0x0015};
  return families;
}

std::string BuildFamilyList(std::uint16_t& Seq) {
  TPacketBuffer body;
  PktReset(body);
  for (const std::uint16_t family : ServedFamilies()) PktPutBE(body, family, 2);
  return SnacFrame(0x0001, 0x0003, Body(body), Seq);
}

std::string BuildServerVersions(std::uint16_t& Seq) {
  TPacketBuffer body;
  PktReset(body);
  for (const std::uint16_t family : ServedFamilies()) {
    PktPutBE(body, family, 2);
    // Family 0x0001 is given version 3, family 0x0013 version 2, and every other served family
    // version 1.
    PktPutBE(body, family == 0x0001 ? 3 : family == 0x0013 ? 2 : 1, 2);
  }
  return SnacFrame(0x0001, 0x0018, Body(body), Seq);
}

std::string BuildMessageOfTheDay(std::uint16_t& Seq) {
  TPacketBuffer body;
  PktReset(body);
  PktPutBE(body, 0x0004, 2);  // message type: nothing to act on
  PktPutTLVStr(body, 0x000B, MotdText);
  return SnacFrame(0x0001, 0x0013, Body(body), Seq);
}

// Rate parameters are sent as fixed values, so every client gets the same single class whatever
// the load.
std::string BuildRateInfo(std::uint16_t& Seq) {
  // Commands of the class: every (family, subtype) a client sends here.
  static const std::uint16_t pairs[][2] = {
      {0x0001, 0x0002}, {0x0001, 0x0006}, {0x0001, 0x0008}, {0x0001, 0x000E}, {0x0001, 0x0017},
      {0x0001, 0x001E}, {0x0002, 0x0002}, {0x0002, 0x0004}, {0x0003, 0x0002}, {0x0003, 0x0004},
      {0x0003, 0x0005}, {0x0004, 0x0002}, {0x0004, 0x0004}, {0x0009, 0x0002}, {0x0009, 0x0005},
      {0x0009, 0x0007}, {0x0015, 0x0002}};
  TPacketBuffer body;
  PktReset(body);
  PktPutBE(body, 1, 2);  // one class
  PktPutBE(body, 1, 2);  // class id
  PktPutBE(body, 80, 4);    // window size
  PktPutBE(body, 2500, 4);  // clear level
  PktPutBE(body, 2000, 4);  // alert level
  PktPutBE(body, 1500, 4);  // limit level
  PktPutBE(body, 800, 4);   // disconnect level
  PktPutBE(body, 6000, 4);  // current level
  PktPutBE(body, 6000, 4);  // max level
  PktPutBE(body, 0, 4);     // last time
  PktPutBE(body, 0, 1);     // current state
  PktPutBE(body, 1, 2);     // the class's commands
  // The count comes from the table's size, so adding a row to pairs keeps this word correct; it is
  // 17 now.
  PktPutBE(body, sizeof pairs / sizeof pairs[0], 2);
  for (const auto& pair : pairs) {
    PktPutBE(body, pair[0], 2);
    PktPutBE(body, pair[1], 2);
  }
  return SnacFrame(0x0001, 0x0007, Body(body), Seq);
}

std::string BuildSelfInfo(std::uint32_t UIN, std::uint32_t Status, std::uint32_t SignOnTime, std::uint16_t& Seq) {
  TPacketBuffer body;
  PktReset(body);
  PktPutUin8(body, UIN);
  PktPutBE(body, 0, 2);  // warning level
  // This count equals the number of TLVs written below, three, and has to change with them.
  PktPutBE(body, 3, 2);
  PktPutTLVInt(body, 0x0001, 2, UserClassIcq);
  PktPutTLVInt(body, 0x0006, 4, Status);
  PktPutTLVInt(body, 0x0003, 4, SignOnTime);
  return SnacFrame(0x0001, 0x000F, Body(body), Seq);
}

std::string BuildLocationRights(std::uint16_t& Seq) {
  TPacketBuffer body;
  PktReset(body);
  PktPutTLVInt(body, 0x0001, 2, 1024);  // largest profile
  PktPutTLVInt(body, 0x0002, 2, 16);    // most capabilities
  return SnacFrame(0x0002, 0x0003, Body(body), Seq);
}

std::string BuildContactRights(std::uint16_t& Seq) {
  TPacketBuffer body;
  PktReset(body);
  PktPutTLVInt(body, 0x0001, 2, 600);   // most contacts
  PktPutTLVInt(body, 0x0002, 2, 750);   // most watchers
  PktPutTLVInt(body, 0x0003, 2, 512);   // most online notifications
  return SnacFrame(0x0003, 0x0003, Body(body), Seq);
}

std::string BuildMessagingParams(std::uint16_t& Seq) {
  TPacketBuffer body;
  PktReset(body);
  PktPutBE(body, 0x0002, 2);  // channel
  PktPutBE(body, 3, 4);       // message flags
  PktPutBE(body, 512, 2);     // largest message
  PktPutBE(body, 999, 2);     // sender warning limit
  PktPutBE(body, 999, 2);     // receiver warning limit
  PktPutBE(body, 1000, 4);    // minimum interval
  return SnacFrame(0x0004, 0x0005, Body(body), Seq);
}

std::string BuildPrivacyRights(std::uint16_t& Seq) {
  TPacketBuffer body;
  PktReset(body);
  PktPutTLVInt(body, 0x0001, 2, 160);  // largest visible list
  PktPutTLVInt(body, 0x0002, 2, 160);  // largest invisible list
  return SnacFrame(0x0009, 0x0003, Body(body), Seq);
}

std::string BuildUserOnline(const TPresence& User, std::uint16_t& Seq) {
  // Only exactly 37 bytes of direct-connection information are passed on. Any other length,
  // including empty, leaves out both TLV 0x0C and TLV 0x0A and gives a count of 3.
  const bool direct = User.DirectInfo.size() == 37;
  TPacketBuffer body;
  PktReset(body);
  PktPutUin8(body, User.UIN);
  PktPutBE(body, 0, 2);  // warning level
  // Five TLVs with the direct-connection pair, three without, matching what is written below.
  PktPutBE(body, direct ? 5 : 3, 2);
  // Clients read the direct-connection information, then the address, and stop at the status.
  if (direct) {
    PktPutTLVBytes(body, 0x000C, 37, User.DirectInfo.data());
    PktPutTLVInt(body, 0x000A, 4, User.ExternalIP);
  }
  PktPutTLVInt(body, 0x0006, 4, User.Status);
  PktPutTLVInt(body, 0x0001, 2, UserClassIcq);
  PktPutTLVInt(body, 0x0003, 4, User.SignOnTime);
  return SnacFrame(0x0003, 0x000B, Body(body), Seq);
}

std::string BuildUserOffline(std::uint32_t UIN, std::uint16_t& Seq) {
  TPacketBuffer body;
  PktReset(body);
  PktPutUin8(body, UIN);
  PktPutBE(body, 0, 2);
  // One TLV follows, the class.
  PktPutBE(body, 1, 2);
  PktPutTLVInt(body, 0x0001, 2, UserClassIcq);
  return SnacFrame(0x0003, 0x000C, Body(body), Seq);
}

std::string BuildOfflineMessagesEnd(std::uint32_t UIN, std::uint16_t MetaSeq, std::uint32_t RequestId,
                                    std::uint16_t& Seq) {
  TPacketBuffer value;
  PktReset(value);
  // Counts the bytes after this word: 4 for the number, 2 for the data type, 2 for MetaSeq and 1
  // for the flag, which makes 9.
  PktPutLE(value, 9, 2);  // the bytes that follow
  PktPutLE(value, UIN, 4);
  PktPutLE(value, 0x0042, 2);
  PktPutLE(value, MetaSeq, 2);
  PktPutBE(value, 0, 1);  // no message was dropped
  TPacketBuffer body;
  PktReset(body);
  PktPutTLVBytes(body, 1, value.Len, value.Data);
  // Passing RequestId fills the SNAC request id, so the answer carries the request's id.
  return SnacFrame(0x0015, 0x0003, Body(body), Seq, RequestId);
}

}  // namespace icq::server
