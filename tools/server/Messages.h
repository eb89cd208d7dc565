// The messaging family on the server side: reading what a sender asks, and the frames
// that carry a message, an acknowledgement, a refusal or a stored message to a client.
#pragma once

#include "tools/server/Answers.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace icq::server {

/// Codes of the messaging family's error command (0x04/0x01), first word of its body.
inline constexpr std::uint16_t ErrorRecipientOffline = 0x0004;
inline constexpr std::uint16_t ErrorRecipientUnknown = 0x0014;
inline constexpr std::uint16_t ErrorStoreFull = 0x0015;
// ErrorRateLimit (0x0002) and ErrorBadRequest (0x000E) come from Answers.h.

/// Longest stored text, in bytes: a stored message must fit one reply frame.
inline constexpr std::size_t MaxStoredText = 7000;

/// A message a client sends (0x04/0x06). Head and MessageTlv view the body it was read
/// from: they are good only while that body is, so copy them to keep them longer.
struct TMessageRequest {
  /// The cookie and the channel, as received (10 bytes).
  std::string_view Head;
  std::uint16_t Channel = 0;
  /// The recipient's account number; 0 when its text is not one.
  std::uint32_t Recipient = 0;
  /// The message TLV, header included: type 2 on channel 1, type 5 on channel 2.
  std::string_view MessageTlv;
  /// The sender asks the server to keep the message while the recipient is offline (TLV 6).
  bool StoreIfOffline = false;
};

/// Reads a message request's body. False when it is cut short, when a TLV runs past the
/// end, when the channel is neither 1 nor 2, or when its message TLV is missing.
bool ParseMessageRequest(std::string_view Body, TMessageRequest& Request);

/// The text of a plain message's TLV 2 value (fragments 05 01 and 01 01), in Windows-1252:
/// UCS-2 texts (character set 2) are converted, a character without a Windows-1252 form
/// becoming "?". Nullopt when the value has no readable text fragment.
std::optional<std::string> PlainMessageText(std::string_view Value);

/// An advanced message's acknowledgement (0x04/0x0B) as a recipient sends it. Head and
/// Rest view the body it was read from, as in TMessageRequest.
struct TMessageAck {
  std::string_view Head;
  /// The account number the acknowledgement goes back to; 0 when its text is not one.
  std::uint32_t Sender = 0;
  /// Everything after the account number, passed on as it is.
  std::string_view Rest;
};
bool ParseMessageAck(std::string_view Body, TMessageAck& Ack);

/// A message as its recipient receives it (0x04/0x07): Head, the sender's number, its
/// user-information block (warning level 0; TLVs 1 class, 6 status, 0x0F online seconds)
/// and the message TLV. Empty when it does not fit in one frame.
std::string BuildIncomingMessage(std::string_view Head, const TPresence& Sender, std::uint32_t OnlineSeconds,
                                 std::string_view MessageTlv, std::uint16_t& Seq);
/// An acknowledgement passed on to the message's sender (0x04/0x0B): Head, the number of
/// the account that acknowledged, and the rest as received. Empty when it does not fit.
std::string BuildRelayedAck(std::string_view Head, std::uint32_t From, std::string_view Rest, std::uint16_t& Seq);
/// The messaging family's refusal (0x04/0x01) of the request RequestId with Code.
std::string BuildMessageError(std::uint16_t Code, std::uint32_t RequestId, std::uint16_t& Seq);

/// A message kept while its recipient was offline.
struct TStoredMessage {
  std::int64_t Id = 0;
  std::uint32_t Sender = 0;
  /// Seconds since 1970, UTC.
  std::int64_t Time = 0;
  /// Message type in the low byte, flags in the high byte.
  std::uint16_t Type = 1;
  std::string Text;
};
/// 0x15/0x03 data type 0x0041: one stored message with the date and time of its sending
/// (UTC: year little-endian, month, day, hour, minute). RequestId and MetaSeq are those
/// of the offline-messages request.
std::string BuildOfflineMessage(std::uint32_t UIN, std::uint16_t MetaSeq, std::uint32_t RequestId,
                                const TStoredMessage& Message, std::uint16_t& Seq);

}  // namespace icq::server
