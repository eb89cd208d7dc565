// Builders of the messages a client sends and of the acknowledgement it returns for an
// advanced (channel-2) message.
#pragma once

#include <cstdint>
#include <string_view>

#include "icqworks/PacketBuffer.h"

namespace icq {

/// Character sets of a plain message's text.
inline constexpr std::uint16_t CharsetAscii = 0x0000;
inline constexpr std::uint16_t CharsetUcs2 = 0x0002;
inline constexpr std::uint16_t CharsetAnsi = 0x0003;

/// Message types of an advanced message.
inline constexpr std::uint8_t MsgTypeText = 0x01;
inline constexpr std::uint8_t MsgTypeFileRequest = 0x03;
inline constexpr std::uint8_t MsgTypeUrl = 0x04;
inline constexpr std::uint8_t MsgTypePlugin = 0x1A;
/// Requests for the recipient's automatic message (away, occupied, not available, do not
/// disturb, free for chat): 0xE8 to 0xEC. A type whose three high bits are set is such a
/// request.
inline constexpr std::uint8_t MsgTypeGetAway = 0xE8;
inline constexpr std::uint8_t MsgTypeGetFreeForChat = 0xEC;
inline constexpr std::uint8_t MsgTypeAutoMask = 0xE0;

/// Length of the advanced message's header as copied into its acknowledgement.
inline constexpr std::size_t MessageHeaderEcho = 47;
/// The cookie and the channel at the start of a message command.
inline constexpr std::size_t MessageHeadSize = 10;

// Each builder resets Buf and leaves one complete frame in its first Len bytes, takes one
// number from Seq, and returns false (Len 0, Overflow set, Seq unchanged) when the frame
// does not fit in the record. Cookie is the message's 8-byte cookie, written big-endian;
// an acknowledgement carries bytes 4 and 5 back as the message's Id.

/// SNAC 0x0004/0x0006 on channel 1, a plain message to UIN: TLV 2 holding the
/// capabilities fragment (05 01, one byte 01) and the text fragment (01 01, its length,
/// the character set, 00 00, Text), then the empty TLV 6 that asks the server to keep the
/// message while the recipient is offline. Text is Windows-1252: the character set is
/// CharsetAnsi when a byte is above 0x7F, CharsetAscii otherwise.
bool BuildSendMessage(TPacketBuffer& Buf, std::uint64_t Cookie, std::uint32_t UIN, std::string_view Text,
                      std::uint16_t& Seq);
/// SNAC 0x0004/0x0006 on channel 2, an advanced message of MsgType to UIN: TLV 5 with
/// request kind 0, the cookie, the server-relay capability, TLVs 0x000A (00 01) and
/// 0x000F (empty), and TLV 0x2711 holding the 27-byte header, a second header carrying
/// Sequence (big-endian), MsgType, the flags (3 for an automatic-message request, else
/// 0), status 0 and priority 1, then Text as a zero-terminated string with a
/// little-endian length. A URL message's text is the description, the byte 0xFE, and the
/// address. The builder writes any MsgType; it is the caller's to choose one.
bool BuildAdvancedMessage(TPacketBuffer& Buf, std::uint64_t Cookie, std::uint32_t UIN, std::uint8_t MsgType,
                          std::uint16_t Sequence, std::string_view Text, std::uint16_t& Seq);
/// SNAC 0x0004/0x000B: the acknowledgement of an advanced message. Head is the received
/// command's first 10 bytes (cookie and channel), UinText the sender's account number as
/// received, Header the 47 bytes of the message's header from the header length on.
/// When AutoRequest is set the answer carries AutoReplyText, otherwise the plain
/// acknowledgement 01 00 00 00 00 00 00 FF FF FF 00. False also when Head or Header has
/// the wrong size or UinText is over 255 bytes.
bool BuildMessageAck(TPacketBuffer& Buf, std::string_view Head, std::string_view UinText, std::string_view Header,
                     bool AutoRequest, std::string_view AutoReplyText, std::uint16_t& Seq);

}  // namespace icq
