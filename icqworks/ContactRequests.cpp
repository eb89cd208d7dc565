// Requests about the server-stored list, authorization and the client-side contact list.
#include "icqworks/ContactRequests.h"

#include "icqworks/detail/FrameImage.h"
#include "icqworks/detail/FrameRefusal.h"

namespace icq {

namespace {

// Channel 2 carries SNACs; every frame built in this file goes out on it.
constexpr std::uint8_t ChannelSnac = 2;
constexpr std::uint16_t FamilyContacts = 0x0003;
constexpr std::uint16_t FamilyStoredList = 0x0013;

constexpr std::uint16_t RemoveContactSubType = 0x0005;
constexpr std::uint16_t ListRequestSubType = 0x0004;
constexpr std::uint16_t ListCheckSubType = 0x0005;
constexpr std::uint16_t ListActivateSubType = 0x0007;
constexpr std::uint16_t ListAddSubType = 0x0008;
constexpr std::uint16_t ListUpdateSubType = 0x0009;
constexpr std::uint16_t ListDeleteSubType = 0x000A;
constexpr std::uint16_t EditStartSubType = 0x0011;
constexpr std::uint16_t EditEndSubType = 0x0012;
constexpr std::uint16_t AuthRequestSubType = 0x0018;

/// The list check: the stamp (4 bytes) and the item count (2 bytes) after the SNAC header.
constexpr auto ListCheckFrame =
    detail::FlapImage(ChannelSnac, detail::SnacImage(FamilyStoredList, ListCheckSubType, detail::ByteImage<6>{}));
// The list check's body starts right after the FLAP and SNAC headers: the 4-byte stamp at this
// offset and the 2-byte count 4 bytes later, filling the 6 zero bytes that ListCheckFrame
// reserves.
constexpr std::size_t ListCheckStampAt = FlapHeaderSize + SnacHeaderSize;
// The fixed FLAP and SNAC head of the client-side removal; BuildRemoveContact writes the length
// byte and the text straight after it.
constexpr auto RemoveContactHead = detail::FlapImage(ChannelSnac, detail::SnacImage(FamilyContacts, RemoveContactSubType));

// Writes the FLAP header with Seq passed by reference, then a SNAC header with flags 0 and request
// id 0.
void PutHead(TPacketBuffer& Buf, std::uint16_t Family, std::uint16_t SubType, std::uint16_t& Seq) {
  PktPutFlap(Buf, ChannelSnac, Seq);
  PktPutSnac(Buf, Family, SubType, 0, 0);
}

// Head only: the frame is finished with nothing after the SNAC header.
void BuildEmpty(TPacketBuffer& Buf, std::uint16_t SubType, std::uint16_t& Seq) {
  PutHead(Buf, FamilyStoredList, SubType, Seq);
  PktFinishFlap(Buf);
}

bool BuildItemChange(TPacketBuffer& Buf, std::uint16_t SubType, const TStoredItem& Item, std::uint16_t& Seq) {
  // Each TLV costs a 4-byte header plus its value, so a 5-byte nick gives 9 and the empty
  // awaiting-auth mark adds 4, for 13.
  const std::size_t tlvs = (Item.Nick.empty() ? 0 : 4 + Item.Nick.size()) + (Item.AwaitingAuth ? 4 : 0);
  // Checked before anything is written, so the refusal leaves Seq as it came in.
  if (Item.Name.size() > 0xFFFF || tlvs > 0xFFFF) return detail::RefuseFrame(Buf, Seq, Seq);
  // Kept so that FinishFrame can put Seq back when the finished frame does not fit.
  const std::uint16_t seqOnEntry = Seq;
  PutHead(Buf, FamilyStoredList, SubType, Seq);
  PktPutBE(Buf, static_cast<std::uint32_t>(Item.Name.size()), 2);
  PktPutStr(Buf, Item.Name);
  PktPutBE(Buf, Item.GroupID, 2);
  PktPutBE(Buf, Item.ItemID, 2);
  PktPutBE(Buf, Item.ItemType, 2);
  // This length must match the TLVs written next, in this order: nick first, then the mark.
  PktPutBE(Buf, static_cast<std::uint32_t>(tlvs), 2);
  if (!Item.Nick.empty()) PktPutTLVStr(Buf, ItemTlvNick, Item.Nick);
  if (Item.AwaitingAuth) PktPutTLVBytes(Buf, ItemTlvAwaitingAuth, 0, nullptr);
  return detail::FinishFrame(Buf, Seq, seqOnEntry);
}

}  // namespace

void BuildServerListRequest(TPacketBuffer& Buf, std::uint16_t& Seq) { BuildEmpty(Buf, ListRequestSubType, Seq); }

void BuildServerListCheck(TPacketBuffer& Buf, std::uint32_t Stamp, std::uint16_t Count, std::uint16_t& Seq) {
  // PutFrame copies the prebuilt image and stamps Seq into it; the two numbers are then written in
  // place, big-endian.
  std::uint8_t* frame = detail::PutFrame(Buf, ListCheckFrame, Seq);
  detail::StoreBE(&frame[ListCheckStampAt], Stamp, 4);
  detail::StoreBE(&frame[ListCheckStampAt + 4], Count, 2);
}

void BuildServerListActivate(TPacketBuffer& Buf, std::uint16_t& Seq) { BuildEmpty(Buf, ListActivateSubType, Seq); }

void BuildListEditStart(TPacketBuffer& Buf, std::uint16_t& Seq) { BuildEmpty(Buf, EditStartSubType, Seq); }

void BuildListEditEnd(TPacketBuffer& Buf, std::uint16_t& Seq) { BuildEmpty(Buf, EditEndSubType, Seq); }

bool BuildListAdd(TPacketBuffer& Buf, const TStoredItem& Item, std::uint16_t& Seq) {
  return BuildItemChange(Buf, ListAddSubType, Item, Seq);
}

bool BuildListUpdate(TPacketBuffer& Buf, const TStoredItem& Item, std::uint16_t& Seq) {
  return BuildItemChange(Buf, ListUpdateSubType, Item, Seq);
}

bool BuildListDelete(TPacketBuffer& Buf, const TStoredItem& Item, std::uint16_t& Seq) {
  return BuildItemChange(Buf, ListDeleteSubType, Item, Seq);
}

bool BuildAuthRequest(TPacketBuffer& Buf, std::uint32_t UIN, std::string_view Reason, std::uint16_t& Seq) {
  if (Reason.size() > 0xFFFF) return detail::RefuseFrame(Buf, Seq, Seq);
  const std::uint16_t seqOnEntry = Seq;
  PutHead(Buf, FamilyStoredList, AuthRequestSubType, Seq);
  // The account number goes out as decimal text with a one-byte length (Str8).
  PktPutUin8(Buf, UIN);
  PktPutBE(Buf, static_cast<std::uint32_t>(Reason.size()), 2);
  PktPutStr(Buf, Reason);
  // The two zero bytes that close the request.
  PktPutBE(Buf, 0, 2);
  return detail::FinishFrame(Buf, Seq, seqOnEntry);
}

bool BuildRemoveContact(TPacketBuffer& Buf, std::string_view UinText, std::uint16_t& Seq) {
  // The text's length is a single byte, so more than 255 bytes cannot be described.
  if (UinText.size() > 0xFF) return detail::RefuseFrame(Buf, Seq, Seq);
  // `at` points just past the copied head, where the body begins.
  std::uint8_t* at = detail::PutFrame(Buf, RemoveContactHead, Seq) + RemoveContactHead.size();
  at[0] = static_cast<std::uint8_t>(UinText.size());
  detail::CopyBytes(at + 1, UinText.data(), UinText.size());
  // Len is set by hand because the bytes were written directly: head, one length byte, the text; a
  // 9-digit number gives the head size plus 10.
  Buf.Len = static_cast<std::uint16_t>(RemoveContactHead.size() + 1 + UinText.size());
  PktFinishFlap(Buf);
  return true;
}

}  // namespace icq
