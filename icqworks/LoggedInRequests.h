// Builders of the requests a client sends to the server once connected: the sign-on
// sequence, contact and visibility lists, status, information-service requests and
// authorization replies.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "icqworks/PacketBuffer.h"

namespace icq {

/// The four capability identifiers announced at sign-on, 16 bytes each, sent as stored.
inline constexpr std::uint8_t CapabilityGuids[64] = {
    0x09, 0x46, 0x13, 0x49, 0x4C, 0x7F, 0x11, 0xD1, 0x82, 0x22, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00,
    0x97, 0xB1, 0x27, 0x51, 0x24, 0x3C, 0x43, 0x34, 0xAD, 0x22, 0xD6, 0xAB, 0xF7, 0x3F, 0x14, 0x92,
    0x2E, 0x7A, 0x64, 0x75, 0xFA, 0xDF, 0x4D, 0xC8, 0x88, 0x6F, 0xEA, 0x35, 0x95, 0xFD, 0xB6, 0xDF,
    0x09, 0x46, 0x13, 0x44, 0x4C, 0x7F, 0x11, 0xD1, 0x82, 0x22, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00};

/// Ten rows of four big-endian 16-bit numbers: family, family version, tool id, tool
/// version. Sent as stored by the client-ready request.
inline constexpr std::uint8_t ClientFamilyInfo[80] = {
    0x00, 0x01, 0x00, 0x03, 0x01, 0x10, 0x04, 0x7B,  //
    0x00, 0x13, 0x00, 0x02, 0x01, 0x10, 0x04, 0x7B,  //
    0x00, 0x02, 0x00, 0x01, 0x01, 0x01, 0x04, 0x7B,  //
    0x00, 0x03, 0x00, 0x01, 0x01, 0x10, 0x04, 0x7B,  //
    0x00, 0x15, 0x00, 0x01, 0x01, 0x10, 0x04, 0x7B,  //
    0x00, 0x04, 0x00, 0x01, 0x01, 0x10, 0x04, 0x7B,  //
    0x00, 0x06, 0x00, 0x01, 0x01, 0x10, 0x04, 0x7B,  //
    0x00, 0x09, 0x00, 0x01, 0x01, 0x10, 0x04, 0x7B,  //
    0x00, 0x0A, 0x00, 0x01, 0x01, 0x10, 0x04, 0x7B,  //
    0x00, 0x0B, 0x00, 0x01, 0x01, 0x10, 0x04, 0x7B};

/// Information-service request types.
inline constexpr std::uint16_t MetaOfflineMessages = 0x003C;
inline constexpr std::uint16_t MetaDeleteOfflineMessages = 0x003E;

// Every builder here resets Buf and leaves exactly one complete frame in its first Len
// bytes, ready to send, and takes one number from Seq (65535 wraps to 0). SNAC requests
// go on channel 2 with flags 0 and request id 0 unless said otherwise. Nothing is
// allocated.
//
// The builders that return bool return false when the frame cannot be built: it would
// not fit in the record, or a field is too long for its length field (an account-number
// text over 255 bytes, a reason over 65535 bytes). The buffer then holds nothing to send
// (Len 0, Overflow set) and Seq and MetaSeq are left as they were on entry: a frame that
// was not built consumes no number. A caller with a list too long for one frame can
// split it and send each part in its own frame.

// ---- Fixed requests of the sign-on sequence.

/// SNAC 0x0001/0x0017: the family versions the client speaks (ten family/version pairs).
void BuildFamilyVersions(TPacketBuffer& Buf, std::uint16_t& Seq);
/// SNAC 0x0001/0x0006, no body.
void BuildRateInfoRequest(TPacketBuffer& Buf, std::uint16_t& Seq);
/// SNAC 0x0001/0x0008: rate classes 1 to 5.
void BuildRateAck(TPacketBuffer& Buf, std::uint16_t& Seq);
/// SNAC 0x0004/0x0002: messaging parameters (flags 3, largest message 8000, limits 999).
void BuildSetMessagingParams(TPacketBuffer& Buf, std::uint16_t& Seq);
/// SNAC 0x0001/0x000E, no body.
void BuildSelfInfoRequest(TPacketBuffer& Buf, std::uint16_t& Seq);
/// SNAC 0x0002/0x0002, no body.
void BuildLocationRightsRequest(TPacketBuffer& Buf, std::uint16_t& Seq);
/// SNAC 0x0003/0x0002, no body.
void BuildContactRightsRequest(TPacketBuffer& Buf, std::uint16_t& Seq);
/// SNAC 0x0004/0x0004, no body.
void BuildMessagingParamsRequest(TPacketBuffer& Buf, std::uint16_t& Seq);
/// SNAC 0x0009/0x0002, no body.
void BuildPrivacyRightsRequest(TPacketBuffer& Buf, std::uint16_t& Seq);
/// SNAC 0x0002/0x0004: TLV 0x0005 holding CapabilityGuids.
void BuildSetCapabilities(TPacketBuffer& Buf, std::uint16_t& Seq);
/// SNAC 0x0001/0x0002: ClientFamilyInfo.
void BuildClientReady(TPacketBuffer& Buf, std::uint16_t& Seq);

// ---- Requests with arguments.

/// SNAC 0x0003/0x0004: one contact, its account number text written as given (Str8).
/// False when the text is over 255 bytes.
bool BuildAddContact(TPacketBuffer& Buf, std::string_view UinText, std::uint16_t& Seq);
/// SNAC 0x0009/0x0005: every entry of List as Str8, in order; an empty list gives a
/// frame with the SNAC header alone. False when an entry is over 255 bytes or the list
/// does not fit in one frame (pass a sub-range to split it).
bool BuildVisibleList(TPacketBuffer& Buf, std::span<const std::string> List, std::uint16_t& Seq);
/// SNAC 0x0009/0x0007: as BuildVisibleList.
bool BuildInvisibleList(TPacketBuffer& Buf, std::span<const std::string> List, std::uint16_t& Seq);
/// SNAC 0x0001/0x001E: own status and direct-connection information, 71 bytes.
/// InternalIP is in network byte order (as in in_addr::s_addr): its bytes go out as they
/// lie in memory, first octet first. Port and Cookie as given; ProxyType 0 announces a
/// direct connection kind 4, any other value kind 2.
void BuildSetStatus(TPacketBuffer& Buf, std::uint32_t Status, std::uint32_t InternalIP, std::uint16_t Port,
                    std::uint32_t Cookie, std::uint8_t ProxyType, std::uint16_t& Seq);
/// SNAC 0x0015/0x0002: an information-service request of ReqType from account UIN,
/// with Count bytes of request data from Source (null when Count is 0). The request id
/// is 0x00010002 when MetaSeq is 2 on entry, otherwise 0. MetaSeq is written into the
/// request and then advanced by one (65535 wraps to 0). False when the data does not fit.
bool BuildMetaRequest(TPacketBuffer& Buf, std::uint32_t UIN, std::uint16_t ReqType, const void* Source,
                      std::uint16_t Count, std::uint16_t& Seq, std::uint16_t& MetaSeq);
/// BuildMetaRequest with MetaDeleteOfflineMessages and no data; always fits.
void BuildDeleteOfflineMessages(TPacketBuffer& Buf, std::uint32_t UIN, std::uint16_t& Seq,
                                std::uint16_t& MetaSeq);
/// SNAC 0x0013/0x001A: answer to an authorization request from account UIN. With Accept 1
/// the reason is not sent (an empty reason goes out in its place). False when Reason is
/// over 65535 bytes or does not fit.
bool BuildAuthReply(TPacketBuffer& Buf, std::uint32_t UIN, std::uint8_t Accept, std::string_view Reason,
                    std::uint16_t& Seq);
/// The empty channel-1 frame: the 6-byte header with length 0.
void BuildEmptyChannel1Frame(TPacketBuffer& Buf, std::uint16_t& Seq);
/// The keep-alive: an empty frame on channel 5, the 6-byte header with length 0.
void BuildKeepAlive(TPacketBuffer& Buf, std::uint16_t& Seq);

}  // namespace icq
