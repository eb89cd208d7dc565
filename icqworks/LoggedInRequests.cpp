// Requests of a logged-in client, built frame by frame.
#include "icqworks/LoggedInRequests.h"

#include <array>
#include <cstring>

#include "icqworks/FrameRefusal.h"

namespace icq {

namespace {

constexpr std::uint8_t ChannelSignOn = 1;
constexpr std::uint8_t ChannelSnac = 2;

// The family and version columns of ClientFamilyInfo.
constexpr auto FamilyVersionPairs = [] {
  std::array<std::uint8_t, 40> pairs{};
  for (std::size_t row = 0; row < 10; ++row) {
    for (std::size_t i = 0; i < 4; ++i) pairs[row * 4 + i] = ClientFamilyInfo[row * 8 + i];
  }
  return pairs;
}();

constexpr std::uint8_t RateClasses[10] = {0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00, 0x05};

// Channel 0, message flags 3, largest message 8000, warning limits 999 and 999, minimum
// interval 0.
constexpr std::uint8_t MessagingParams[16] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x1F, 0x40,
                                              0x03, 0xE7, 0x03, 0xE7, 0x00, 0x00, 0x00, 0x00};

constexpr std::uint16_t DirectInfoSize = 37;
constexpr std::uint8_t DirectKindDirect = 0x04;
constexpr std::uint8_t DirectKindProxied = 0x02;
constexpr std::uint16_t DirectProtocolVersion = 8;

constexpr std::uint32_t MetaFirstRequestId = 0x00010002;
constexpr std::uint16_t MetaHeaderSize = 10;  // length word, UIN, type, sequence

// A SNAC request with a fixed body (possibly empty).
void BuildFixed(TPacketBuffer& Buf, std::uint16_t Family, std::uint16_t SubType, const std::uint8_t* Body,
                std::uint16_t BodySize, std::uint16_t& Seq) {
  PktPutFlap(Buf, ChannelSnac, Seq);
  PktPutSnac(Buf, Family, SubType, 0, 0);
  PktPutBytes(Buf, Body, BodySize);
  PktFinishFlap(Buf);
}

bool BuildUinList(TPacketBuffer& Buf, std::uint16_t SubType, std::span<const std::string> List,
                  std::uint16_t& Seq) {
  const std::uint16_t seqOnEntry = Seq;
  PktPutFlap(Buf, ChannelSnac, Seq);
  PktPutSnac(Buf, 0x0009, SubType, 0, 0);
  for (const std::string& uin : List) {
    if (uin.size() > 0xFF) return detail::RefuseFrame(Buf, Seq, seqOnEntry);
    PktPutStr8(Buf, uin);
    if (Buf.Overflow) break;
  }
  return detail::FinishFrame(Buf, Seq, seqOnEntry);
}

}  // namespace

void BuildFamilyVersions(TPacketBuffer& Buf, std::uint16_t& Seq) {
  BuildFixed(Buf, 0x0001, 0x0017, FamilyVersionPairs.data(), FamilyVersionPairs.size(), Seq);
}

void BuildRateInfoRequest(TPacketBuffer& Buf, std::uint16_t& Seq) { BuildFixed(Buf, 0x0001, 0x0006, nullptr, 0, Seq); }

void BuildRateAck(TPacketBuffer& Buf, std::uint16_t& Seq) {
  BuildFixed(Buf, 0x0001, 0x0008, RateClasses, sizeof RateClasses, Seq);
}

void BuildSetMessagingParams(TPacketBuffer& Buf, std::uint16_t& Seq) {
  BuildFixed(Buf, 0x0004, 0x0002, MessagingParams, sizeof MessagingParams, Seq);
}

void BuildSelfInfoRequest(TPacketBuffer& Buf, std::uint16_t& Seq) { BuildFixed(Buf, 0x0001, 0x000E, nullptr, 0, Seq); }

void BuildLocationRightsRequest(TPacketBuffer& Buf, std::uint16_t& Seq) {
  BuildFixed(Buf, 0x0002, 0x0002, nullptr, 0, Seq);
}

void BuildContactRightsRequest(TPacketBuffer& Buf, std::uint16_t& Seq) {
  BuildFixed(Buf, 0x0003, 0x0002, nullptr, 0, Seq);
}

void BuildMessagingParamsRequest(TPacketBuffer& Buf, std::uint16_t& Seq) {
  BuildFixed(Buf, 0x0004, 0x0004, nullptr, 0, Seq);
}

void BuildPrivacyRightsRequest(TPacketBuffer& Buf, std::uint16_t& Seq) {
  BuildFixed(Buf, 0x0009, 0x0002, nullptr, 0, Seq);
}

void BuildSetCapabilities(TPacketBuffer& Buf, std::uint16_t& Seq) {
  PktPutFlap(Buf, ChannelSnac, Seq);
  PktPutSnac(Buf, 0x0002, 0x0004, 0, 0);
  PktPutTLVBytes(Buf, 0x0005, sizeof CapabilityGuids, CapabilityGuids);
  PktFinishFlap(Buf);
}

void BuildClientReady(TPacketBuffer& Buf, std::uint16_t& Seq) {
  BuildFixed(Buf, 0x0001, 0x0002, ClientFamilyInfo, sizeof ClientFamilyInfo, Seq);
}

bool BuildAddContact(TPacketBuffer& Buf, std::string_view UinText, std::uint16_t& Seq) {
  const std::uint16_t seqOnEntry = Seq;
  PktPutFlap(Buf, ChannelSnac, Seq);
  if (UinText.size() > 0xFF) return detail::RefuseFrame(Buf, Seq, seqOnEntry);
  PktPutSnac(Buf, 0x0003, 0x0004, 0, 0);
  PktPutStr8(Buf, UinText);
  return detail::FinishFrame(Buf, Seq, seqOnEntry);
}

bool BuildVisibleList(TPacketBuffer& Buf, std::span<const std::string> List, std::uint16_t& Seq) {
  return BuildUinList(Buf, 0x0005, List, Seq);
}

bool BuildInvisibleList(TPacketBuffer& Buf, std::span<const std::string> List, std::uint16_t& Seq) {
  return BuildUinList(Buf, 0x0007, List, Seq);
}

void BuildSetStatus(TPacketBuffer& Buf, std::uint32_t Status, std::uint32_t InternalIP, std::uint16_t Port,
                    std::uint32_t Cookie, std::uint8_t ProxyType, std::uint16_t& Seq) {
  static constexpr std::uint8_t Zeros[14] = {};
  PktPutFlap(Buf, ChannelSnac, Seq);
  PktPutSnac(Buf, 0x0001, 0x001E, 0, 0);
  PktPutTLVInt(Buf, 0x0006, 4, Status);
  PktPutTLVInt(Buf, 0x0008, 2, 0);
  PktPutBE(Buf, 0x000C, 2);
  PktPutBE(Buf, DirectInfoSize, 2);
  PktPutBytes(Buf, &InternalIP, 4);  // network byte order as held in memory
  PktPutBE(Buf, Port, 4);
  PktPutBE(Buf, ProxyType == 0 ? DirectKindDirect : DirectKindProxied, 1);
  PktPutBE(Buf, DirectProtocolVersion, 2);
  PktPutBE(Buf, Cookie, 4);
  PktPutBE(Buf, 0x00000050, 4);
  PktPutBE(Buf, 0x00000003, 4);
  PktPutBytes(Buf, Zeros, sizeof Zeros);
  PktFinishFlap(Buf);
}

bool BuildMetaRequest(TPacketBuffer& Buf, std::uint32_t UIN, std::uint16_t ReqType, const void* Source,
                      std::uint16_t Count, std::uint16_t& Seq, std::uint16_t& MetaSeq) {
  const std::uint16_t seqOnEntry = Seq;
  PktPutFlap(Buf, ChannelSnac, Seq);
  if (Count > 0xFFFF - MetaHeaderSize) return detail::RefuseFrame(Buf, Seq, seqOnEntry);
  PktPutSnac(Buf, 0x0015, 0x0002, 0, MetaSeq == 2 ? MetaFirstRequestId : 0);
  // One TLV whose value starts with its own length, less the length word, little-endian.
  PktPutBE(Buf, 0x0001, 2);
  PktPutBE(Buf, MetaHeaderSize + Count, 2);
  PktPutLE(Buf, MetaHeaderSize - 2u + Count, 2);
  PktPutLE(Buf, UIN, 4);
  PktPutLE(Buf, ReqType, 2);
  PktPutLE(Buf, MetaSeq, 2);
  PktPutBytes(Buf, Source, Count);
  if (!detail::FinishFrame(Buf, Seq, seqOnEntry)) return false;
  MetaSeq = static_cast<std::uint16_t>(MetaSeq + 1);
  return true;
}

void BuildDeleteOfflineMessages(TPacketBuffer& Buf, std::uint32_t UIN, std::uint16_t& Seq,
                                std::uint16_t& MetaSeq) {
  BuildMetaRequest(Buf, UIN, MetaDeleteOfflineMessages, nullptr, 0, Seq, MetaSeq);
}

bool BuildAuthReply(TPacketBuffer& Buf, std::uint32_t UIN, std::uint8_t Accept, std::string_view Reason,
                    std::uint16_t& Seq) {
  const std::uint16_t seqOnEntry = Seq;
  if (Accept == 1) Reason = {};
  PktPutFlap(Buf, ChannelSnac, Seq);
  if (Reason.size() > 0xFFFF) return detail::RefuseFrame(Buf, Seq, seqOnEntry);
  PktPutSnac(Buf, 0x0013, 0x001A, 0, 0);
  PktPutUin8(Buf, UIN);
  PktPutBE(Buf, Accept, 1);
  PktPutBE(Buf, static_cast<std::uint32_t>(Reason.size()), 2);
  PktPutStr(Buf, Reason);
  PktPutBE(Buf, 0, 2);
  return detail::FinishFrame(Buf, Seq, seqOnEntry);
}

void BuildEmptyChannel1Frame(TPacketBuffer& Buf, std::uint16_t& Seq) {
  PktPutFlap(Buf, ChannelSignOn, Seq);
  PktFinishFlap(Buf);
}

}  // namespace icq
