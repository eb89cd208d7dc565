// Answers of the information service: the messages kept while the user was offline, the
// end of them, and the short replies (errors, saved details, SMS reports, account deletion).
#include "client/Client.h"
#include "client/detail/FieldReader.h"
#include "icqworks/LoggedInRequests.h"
#include "icqworks/MessageRequests.h"
#include "icqworks/TextHelpers.h"
#include "net/detail/FireEvent.h"

namespace icq {

using detail::Fire;
using detail::FireEvent;

namespace {

// The reply must open with this big-endian TLV type; any other reply is dropped before anything
// else is read.
constexpr std::uint16_t TlvMetaData = 0x0001;
/// TLV length, the block's own length and the user's account number.
constexpr std::size_t MetaHeaderSkip = 8;

constexpr std::uint16_t OfflineMessage = 0x0041;
constexpr std::uint16_t OfflineMessagesEnd = 0x0042;
constexpr std::uint16_t InfoReply = 0x07DA;

constexpr std::uint16_t ReplyError = 0x0001;
constexpr std::uint16_t ReplyMainSaved = 0x0064;
constexpr std::uint16_t ReplyWorkSaved = 0x0078;
constexpr std::uint16_t ReplyMoreSaved = 0x0082;
constexpr std::uint16_t ReplyAboutSaved = 0x00AA;
constexpr std::uint16_t ReplyPermissions = 0x00A0;
constexpr std::uint16_t ReplySmsReport = 0x0096;
constexpr std::uint16_t ReplyAccountDeletion = 0x00B4;

constexpr std::uint32_t ResultSuccess = 10;
constexpr std::uint32_t ResultDeleteFailed = 20;
constexpr std::uint16_t DeleteOfflineSequence = 2;
/// Date and time of an offline message.
constexpr std::size_t SentAtSize = 6;
/// Between the SMS report's result and its text.
constexpr std::size_t SmsReportSkip = 12;

}  // namespace

// The TLV type is read big-endian but the reply type after the 8 skipped bytes little-endian; the
// handlers below take the same buffer and, as their first fields show, read on from just after
// that type.
void TICQClient::HandleMetaReply(const TFlapHeader&, const TSnacHeader&, TPacketBuffer& Buf) {
  detail::TFieldReader In(Buf);
  if (In.BE(2) != TlvMetaData) return;
  In.Skip(MetaHeaderSkip);
  const std::uint32_t dataType = In.LE(2);
  if (!In.Ok()) return;
  switch (dataType) {
    case OfflineMessage:
      HandleOfflineMessage(Buf);
      break;
    case OfflineMessagesEnd: {
      // The delete request is numbered with this fixed meta sequence, set on the member before the
      // build is given it.
      MetaSeq = DeleteOfflineSequence;
      TPacketBuffer Request;
      // Once the server says the offline messages are over, a request to delete them is sent at
      // once, with no event of its own.
      BuildDeleteOfflineMessages(Request, UIN, Seq, MetaSeq);
      SendFrame(Request);
      break;
    }
    case InfoReply:
      HandleInfoReply(Buf);
      break;
    default:
      break;
  }
}

// Fields in order: request number, sender's number (4 bytes little-endian, turned into text), 6
// bytes of send time, message type, then the text; a message cut short fires nothing, and types
// other than text and URL are dropped.
void TICQClient::HandleOfflineMessage(TPacketBuffer& Buf) {
  detail::TFieldReader In(Buf);
  In.Skip(2);  // the request number
  const std::string uin = NumToStr(In.LE(4));
  In.Skip(SentAtSize);
  const std::uint32_t type = In.LE(2);
  std::string text = In.LNTS();
  if (!In.Ok()) return;
  // The conversion runs before the type test, so URL messages are converted too.
  if (ConvertRTF) text = RtfToText(text);
  if (type == MsgTypeText) {
    FireEvent(OnStoredTextMessage, this, text, uin);
  } else if (type == MsgTypeUrl) {
    const auto [description, url] = SplitUrlText(text);
    FireEvent(OnStoredUrlMessage, this, description, url, uin);
  }
}

void TICQClient::HandleInfoReply(TPacketBuffer& Buf) {
  detail::TFieldReader In(Buf);
  const std::uint32_t requestNumber = In.LE(2);
  const std::uint32_t subtype = In.LE(2);
  if (!In.Ok()) return;
  switch (subtype) {
    case ReplyError:
      FireEvent(OnMetaError, this);
      break;
    case ReplyMainSaved:
    case ReplyWorkSaved:
    case ReplyMoreSaved:
    case ReplyAboutSaved: {
      if (!OnOwnInfoSaved) return;
      const std::uint32_t result = In.BE(1);
      if (!In.Ok()) return;
      // Maps the saved part to 0 to 3: ReplyWorkSaved gives 1, ReplyAboutSaved gives 3.
      const std::uint8_t which = subtype == ReplyMainSaved ? 0 : subtype == ReplyWorkSaved ? 1 : subtype == ReplyMoreSaved ? 2 : 3;
      // Success only for result 10; every other value reports the part as not saved.
      FireEvent(OnOwnInfoSaved, this, which, result == ResultSuccess);
      break;
    }
    case ReplyPermissions:
      FireEvent(OnPermissionsChanged, this);
      break;
    case ReplySmsReport: {
      // Failed reports are dropped silently; a good one has 12 bytes, then a little-endian length
      // and that many bytes of tagged text, and deliverable is true only for the exact value Yes.
      if (In.BE(1) != ResultSuccess) return;
      In.Skip(SmsReportSkip);
      const std::string report = In.Bytes(In.LE(2));
      if (!In.Ok()) return;
      FireEvent(OnSmsReport, this, XmlTagValue("source", report), XmlTagValue("network", report),
                XmlTagValue("message_id", report), XmlTagValue("deliverable", report) == "Yes");
      break;
    }
    case ReplyAccountDeletion: {
      const std::uint32_t result = In.BE(1);
      if (!In.Ok()) return;
      if (result == ResultSuccess) {
        // Fire is given Life; when it returns false the method stops before touching the
        // connection again.
        if (!Fire(Life, OnAccountDeleted, this)) return;
        TPacketBuffer Farewell;
        // The empty channel-1 frame goes out only after the application has been told of the
        // deletion.
        BuildEmptyChannel1Frame(Farewell, Seq);
        SendFrame(Farewell);
      } else if (result == ResultDeleteFailed) {
        FireEvent(OnAccountDeleteFailed, this);
      }
      break;
    }
    default:
      // Details of users and search results (UserInfo.cpp).
      HandleUserInfoReply(Buf, static_cast<std::uint16_t>(requestNumber), static_cast<std::uint16_t>(subtype));
      break;
  }
}

}  // namespace icq
