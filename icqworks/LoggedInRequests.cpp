// Requests of a logged-in client, built frame by frame. Requests with fixed content are
// stored whole as frame images and only numbered when built.
#include "icqworks/LoggedInRequests.h"

#include <cstring>

#include "icqworks/detail/FrameImage.h"
#include "icqworks/detail/FrameRefusal.h"

namespace icq {

namespace {

using detail::ByteImage;
using detail::FlapImage;
using detail::ImageOf;
using detail::Join;
using detail::SnacImage;
using detail::TlvImage;

// These are the channel bytes put into the FLAP headers of the images below: 1 for the empty
// sign-on frame, 2 for every SNAC request, 5 for the keep-alive.
constexpr std::uint8_t ChannelSignOn = 1;
constexpr std::uint8_t ChannelSnac = 2;
constexpr std::uint8_t ChannelKeepAlive = 5;

// The family and version columns of ClientFamilyInfo.
constexpr auto FamilyVersionPairs = [] {
  ByteImage<40> pairs{};
  for (std::size_t row = 0; row < 10; ++row) {
    // Row r of ClientFamilyInfo starts at byte r * 8, and only its first four bytes (family and
    // family version) are kept, at r * 4. Row 1 (bytes 8 to 11) thus lands at bytes 4 to 7, and
    // the tool id and tool version are dropped.
    for (std::size_t i = 0; i < 4; ++i) pairs[row * 4 + i] = ClientFamilyInfo[row * 8 + i];
  }
  return pairs;
}();

constexpr std::uint8_t RateClasses[10] = {0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00, 0x05};

// Channel 0, message flags 3, largest message 8000, warning limits 999 and 999, minimum
// interval 0.
constexpr std::uint8_t MessagingParams[16] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x1F, 0x40,
                                              0x03, 0xE7, 0x03, 0xE7, 0x00, 0x00, 0x00, 0x00};

// Each image is a finished frame computed at compile time. Its builder below copies it with
// PutFrame, which takes the sequence number, so nothing is encoded at run time.
constexpr auto FamilyVersionsFrame = FlapImage(ChannelSnac, SnacImage(0x0001, 0x0017, FamilyVersionPairs));
constexpr auto RateInfoRequestFrame = FlapImage(ChannelSnac, SnacImage(0x0001, 0x0006));
constexpr auto RateAckFrame = FlapImage(ChannelSnac, SnacImage(0x0001, 0x0008, ImageOf(RateClasses)));
constexpr auto SetMessagingParamsFrame = FlapImage(ChannelSnac, SnacImage(0x0004, 0x0002, ImageOf(MessagingParams)));
constexpr auto SelfInfoRequestFrame = FlapImage(ChannelSnac, SnacImage(0x0001, 0x000E));
constexpr auto LocationRightsRequestFrame = FlapImage(ChannelSnac, SnacImage(0x0002, 0x0002));
constexpr auto ContactRightsRequestFrame = FlapImage(ChannelSnac, SnacImage(0x0003, 0x0002));
constexpr auto MessagingParamsRequestFrame = FlapImage(ChannelSnac, SnacImage(0x0004, 0x0004));
constexpr auto PrivacyRightsRequestFrame = FlapImage(ChannelSnac, SnacImage(0x0009, 0x0002));
// All 64 bytes of CapabilityGuids go out as one TLV 0x0005 value.
constexpr auto SetCapabilitiesFrame =
    FlapImage(ChannelSnac, SnacImage(0x0002, 0x0004, TlvImage(0x0005, ImageOf(CapabilityGuids))));
// Unlike FamilyVersionsFrame, this carries all 80 bytes of ClientFamilyInfo, tool id and tool
// version included.
constexpr auto ClientReadyFrame = FlapImage(ChannelSnac, SnacImage(0x0001, 0x0002, ImageOf(ClientFamilyInfo)));
// Header only: this image and the keep-alive declare a data length of 0, yet each build still
// takes a sequence number.
constexpr auto EmptySignOnFrame = FlapImage(ChannelSignOn);
constexpr auto KeepAliveFrame = FlapImage(ChannelKeepAlive);

// Starts of the requests whose body follows from their arguments.
constexpr auto AddContactHead = FlapImage(ChannelSnac, SnacImage(0x0003, 0x0004));
// Each head is the FLAP header plus the SNAC header with no body, 16 bytes, the size
// BuildUinList's Head parameter takes.
constexpr auto VisibleListHead = FlapImage(ChannelSnac, SnacImage(0x0009, 0x0005));
constexpr auto InvisibleListHead = FlapImage(ChannelSnac, SnacImage(0x0009, 0x0007));
constexpr auto AuthReplyHead = FlapImage(ChannelSnac, SnacImage(0x0013, 0x001A));

// Status request: TLV 0x0006 the status, TLV 0x0008 zero, TLV 0x000C the direct-connection
// information (address, port, connection kind, protocol version 8, cookie, then the
// constants 0x50 and 3 and fourteen zero bytes).
constexpr auto DirectInfoTemplate = [] {
  // Offsets within the value are address 0 to 3, port 4 to 7, kind 8, version 9 and 10, and cookie
  // 11 to 14. Then come 0x50 at 15, 3 at 19 and zeros from 23 to 36. The builder fills the
  // address, port, kind and cookie; the rest stays as set here.
  ByteImage<37> info{};
  detail::StoreBE(&info[9], 8, 2);
  detail::StoreBE(&info[15], 0x00000050, 4);
  detail::StoreBE(&info[19], 0x00000003, 4);
  return info;
}();
// The SNAC body is TLV 0x0006 (4 + 4 bytes), TLV 0x0008 (4 + 2) and TLV 0x000C (4 + 37), 55 bytes.
// With the 16 header bytes the frame is 71 bytes.
constexpr auto SetStatusTemplate =
    FlapImage(ChannelSnac, SnacImage(0x0001, 0x001E,
                                     Join(TlvImage(0x0006, ByteImage<4>{}), TlvImage(0x0008, ByteImage<2>{}),
                                          TlvImage(0x000C, DirectInfoTemplate))));
// Past the FLAP and SNAC headers and the type and length of TLV 0x0006: byte 20 of the frame.
constexpr std::size_t StatusAt = FlapHeaderSize + SnacHeaderSize + 4;
// Skips the 4-byte status, the whole 6-byte TLV 0x0008 and the type and length of TLV 0x000C,
// giving byte 34.
constexpr std::size_t DirectInfoAt = StatusAt + 4 + 6 + 4;
constexpr std::uint8_t DirectKindDirect = 0x04;
constexpr std::uint8_t DirectKindProxied = 0x02;

// Information-service request: one TLV 0x0001 whose value starts with its own length,
// less the length word, little-endian; then the account, the request type and the
// request's sequence number, little-endian; then the request data.
constexpr std::uint16_t MetaHeaderSize = 10;
// The request with no data: one TLV 0x0001 whose 10-byte value is left zero and filled per
// request. Data, if any, is appended after it.
constexpr auto MetaRequestTemplate =
    FlapImage(ChannelSnac, Join(SnacImage(0x0015, 0x0002), TlvImage(0x0001, ByteImage<MetaHeaderSize>{})));
// The request id is the last four bytes of the SNAC header, after family, subtype and flags.
constexpr std::size_t MetaRequestIdAt = FlapHeaderSize + 6;
// The length word of TLV 0x0001 follows its 2-byte type; MetaValueAt is where its value begins.
constexpr std::size_t MetaTlvLengthAt = FlapHeaderSize + SnacHeaderSize + 2;
constexpr std::size_t MetaValueAt = MetaTlvLengthAt + 2;
constexpr std::uint32_t MetaFirstRequestId = 0x00010002;
// The meta request without data, its lengths and request type already in place.
constexpr auto DeleteOfflineMessagesFrame = [] {
  auto frame = MetaRequestTemplate;
  // The inner length counts the 10-byte value less its own 2-byte word, so it is 8 when there is
  // no data. Account, sequence number and request id are left zero for BuildDeleteOfflineMessages
  // to fill.
  detail::StoreLE(&frame[MetaValueAt], MetaHeaderSize - 2u, 2);
  detail::StoreLE(&frame[MetaValueAt + 6], MetaDeleteOfflineMessages, 2);
  return frame;
}();

bool BuildUinList(TPacketBuffer& Buf, const ByteImage<16>& Head, std::span<const std::string> List,
                  std::uint16_t& Seq) {
  // Kept so a refusal partway through the list can give back the number PutFrame takes.
  const std::uint16_t seqOnEntry = Seq;
  // Entries are written straight after the 16-byte head through a raw pointer, not through the Pkt
  // writers.
  std::uint8_t* at = detail::PutFrame(Buf, Head, Seq) + Head.size();
  const std::uint8_t* const end = Buf.Data + PacketCapacity;
  for (const std::string& uin : List) {
    const std::size_t size = uin.size();
    // An entry needs 1 + size bytes, so it fits only if size is below the room left. With 10 bytes
    // left, a 9-byte entry fits and a 10-byte one is refused. A size over 255 cannot go in the
    // one-byte length.
    if (size > 0xFF || size >= static_cast<std::size_t>(end - at)) return detail::RefuseFrame(Buf, Seq, seqOnEntry);
    *at = static_cast<std::uint8_t>(size);
    detail::CopyBytes(at + 1, uin.data(), size);
    at += 1 + size;
  }
  // The entries bypassed the writers, so Len is set by hand from the write pointer before the
  // frame is finished.
  Buf.Len = static_cast<std::uint16_t>(at - Buf.Data);
  PktFinishFlap(Buf);
  return true;
}

}  // namespace

// The fixed builders copy their image and take one sequence number; they cannot fail.
void BuildFamilyVersions(TPacketBuffer& Buf, std::uint16_t& Seq) { detail::PutFrame(Buf, FamilyVersionsFrame, Seq); }

void BuildRateInfoRequest(TPacketBuffer& Buf, std::uint16_t& Seq) { detail::PutFrame(Buf, RateInfoRequestFrame, Seq); }

void BuildRateAck(TPacketBuffer& Buf, std::uint16_t& Seq) { detail::PutFrame(Buf, RateAckFrame, Seq); }

void BuildSetMessagingParams(TPacketBuffer& Buf, std::uint16_t& Seq) {
  detail::PutFrame(Buf, SetMessagingParamsFrame, Seq);
}

void BuildSelfInfoRequest(TPacketBuffer& Buf, std::uint16_t& Seq) { detail::PutFrame(Buf, SelfInfoRequestFrame, Seq); }

void BuildLocationRightsRequest(TPacketBuffer& Buf, std::uint16_t& Seq) {
  detail::PutFrame(Buf, LocationRightsRequestFrame, Seq);
}

void BuildContactRightsRequest(TPacketBuffer& Buf, std::uint16_t& Seq) {
  detail::PutFrame(Buf, ContactRightsRequestFrame, Seq);
}

void BuildMessagingParamsRequest(TPacketBuffer& Buf, std::uint16_t& Seq) {
  detail::PutFrame(Buf, MessagingParamsRequestFrame, Seq);
}

void BuildPrivacyRightsRequest(TPacketBuffer& Buf, std::uint16_t& Seq) {
  detail::PutFrame(Buf, PrivacyRightsRequestFrame, Seq);
}

void BuildSetCapabilities(TPacketBuffer& Buf, std::uint16_t& Seq) { detail::PutFrame(Buf, SetCapabilitiesFrame, Seq); }

void BuildClientReady(TPacketBuffer& Buf, std::uint16_t& Seq) { detail::PutFrame(Buf, ClientReadyFrame, Seq); }

bool BuildAddContact(TPacketBuffer& Buf, std::string_view UinText, std::uint16_t& Seq) {
  // Refused before PutFrame, so no number has been taken and Seq is both the current and the entry
  // value.
  if (UinText.size() > 0xFF) return detail::RefuseFrame(Buf, Seq, Seq);
  const std::uint16_t seqOnEntry = Seq;
  detail::PutFrame(Buf, AddContactHead, Seq);
  PktPutStr8(Buf, UinText);
  // FinishFrame gets the entry Seq so that a frame that overflowed the record gives back its
  // number.
  return detail::FinishFrame(Buf, Seq, seqOnEntry);
}

bool BuildVisibleList(TPacketBuffer& Buf, std::span<const std::string> List, std::uint16_t& Seq) {
  return BuildUinList(Buf, VisibleListHead, List, Seq);
}

bool BuildInvisibleList(TPacketBuffer& Buf, std::span<const std::string> List, std::uint16_t& Seq) {
  return BuildUinList(Buf, InvisibleListHead, List, Seq);
}

void BuildSetStatus(TPacketBuffer& Buf, std::uint32_t Status, std::uint32_t InternalIP, std::uint16_t Port,
                    std::uint32_t Cookie, std::uint8_t ProxyType, std::uint16_t& Seq) {
  // PutFrame returns the start of the copied frame, so the fields are patched in place at fixed
  // offsets.
  std::uint8_t* frame = detail::PutFrame(Buf, SetStatusTemplate, Seq);
  detail::StoreBE(&frame[StatusAt], Status, 4);
  std::uint8_t* info = &frame[DirectInfoAt];
  // Copied, not stored big-endian, so the address keeps the byte order it has in memory.
  std::memcpy(&info[0], &InternalIP, 4);  // network byte order as held in memory
  // The 16-bit port is widened to four bytes, so 5190 goes out as 00 00 14 46.
  detail::StoreBE(&info[4], Port, 4);
  info[8] = ProxyType == 0 ? DirectKindDirect : DirectKindProxied;
  // The cookie follows the version word at bytes 9 and 10; bytes 15 to 36 keep the template's
  // constants.
  detail::StoreBE(&info[11], Cookie, 4);
}

bool BuildMetaRequest(TPacketBuffer& Buf, std::uint32_t UIN, std::uint16_t ReqType, const void* Source,
                      std::uint16_t Count, std::uint16_t& Seq, std::uint16_t& MetaSeq) {
  // The frame is the 30-byte template plus the data, so Count 4 gives 34 bytes.
  const std::size_t size = MetaRequestTemplate.size() + Count;
  // The TLV length word holds 10 + Count, so a Count over 65525 would wrap it; it is refused
  // before a number is taken.
  if (Count > 0xFFFF - MetaHeaderSize || size > PacketCapacity) return detail::RefuseFrame(Buf, Seq, Seq);
  std::uint8_t* frame = detail::PutFrame(Buf, MetaRequestTemplate, Seq);
  // Only a request built while MetaSeq is 2 carries id 0x00010002; any other carries 0.
  detail::StoreBE(&frame[MetaRequestIdAt], MetaSeq == 2 ? MetaFirstRequestId : 0, 4);
  // The TLV length is 10 + Count and the inner little-endian length is 8 + Count, so Count 4 gives
  // 14 and 12.
  detail::StoreBE(&frame[MetaTlvLengthAt], MetaHeaderSize + Count, 2);
  std::uint8_t* value = &frame[MetaValueAt];
  detail::StoreLE(&value[0], MetaHeaderSize - 2u + Count, 2);
  detail::StoreLE(&value[2], UIN, 4);
  detail::StoreLE(&value[6], ReqType, 2);
  detail::StoreLE(&value[8], MetaSeq, 2);
  // The data goes right after the template's 10-byte value. It is copied directly, so Len is set
  // by hand next.
  detail::CopyBytes(&frame[MetaRequestTemplate.size()], Source, Count);
  Buf.Len = static_cast<std::uint16_t>(size);
  PktFinishFlap(Buf);
  // Advanced only once the frame is built; every refusal above returns first, leaving MetaSeq as
  // it was.
  MetaSeq = static_cast<std::uint16_t>(MetaSeq + 1);
  return true;
}

void BuildDeleteOfflineMessages(TPacketBuffer& Buf, std::uint32_t UIN, std::uint16_t& Seq,
                                std::uint16_t& MetaSeq) {
  // The image already holds the lengths and request type; only account, sequence number and
  // request id vary.
  std::uint8_t* frame = detail::PutFrame(Buf, DeleteOfflineMessagesFrame, Seq);
  detail::StoreBE(&frame[MetaRequestIdAt], MetaSeq == 2 ? MetaFirstRequestId : 0, 4);
  detail::StoreLE(&frame[MetaValueAt + 2], UIN, 4);
  detail::StoreLE(&frame[MetaValueAt + 8], MetaSeq, 2);
  MetaSeq = static_cast<std::uint16_t>(MetaSeq + 1);
}

bool BuildAuthReply(TPacketBuffer& Buf, std::uint32_t UIN, std::uint8_t Accept, std::string_view Reason,
                    std::uint16_t& Seq) {
  // An accepted request sends an empty reason whatever was passed, and that empty reason is what
  // the size below counts.
  if (Accept == 1) Reason = {};
  // The account as a Str8, the answer byte, the reason as a Str16, two zero bytes.
  const std::size_t uinSize = detail::DecimalWidth(UIN);
  // The size covers the length byte and digits of the account, the answer byte, the reason's
  // 2-byte length and text, and two zero bytes. Account 123456 with an empty reason gives 16 + 1 +
  // 6 + 1 + 2 + 0 + 2 = 28.
  const std::size_t size = AuthReplyHead.size() + 1 + uinSize + 1 + 2 + Reason.size() + 2;
  if (Reason.size() > 0xFFFF || size > PacketCapacity) return detail::RefuseFrame(Buf, Seq, Seq);
  std::uint8_t* at = detail::PutFrame(Buf, AuthReplyHead, Seq) + AuthReplyHead.size();
  // A 32-bit number has at most ten digits, so the width always fits the one-byte length.
  at[0] = static_cast<std::uint8_t>(uinSize);
  detail::DecimalDigits(reinterpret_cast<char*>(at + 1), UIN);
  at += 1 + uinSize;
  at[0] = Accept;
  detail::StoreBE(at + 1, static_cast<std::uint32_t>(Reason.size()), 2);
  detail::CopyBytes(at + 3, Reason.data(), Reason.size());
  at += 3 + Reason.size();
  at[0] = 0;
  at[1] = 0;
  // Everything was written through the raw pointer, so Len is set to the size computed above
  // before the frame is finished.
  Buf.Len = static_cast<std::uint16_t>(size);
  PktFinishFlap(Buf);
  return true;
}

void BuildEmptyChannel1Frame(TPacketBuffer& Buf, std::uint16_t& Seq) { detail::PutFrame(Buf, EmptySignOnFrame, Seq); }

void BuildKeepAlive(TPacketBuffer& Buf, std::uint16_t& Seq) { detail::PutFrame(Buf, KeepAliveFrame, Seq); }

}  // namespace icq
