// Commands on channel 2: the registration answers, the sign-on answers, the login
// completion and the contact-offline notification.
#include "client/Client.h"
#include "icqworks/LoggedInRequests.h"
#include "icqworks/LookupTables.h"
#include "icqworks/TextHelpers.h"
#include "net/detail/FireEvent.h"

#include <span>

namespace icq {

namespace {

// Subtypes only mean something together with their family: 0x0003 is ServerFamilies in family 1,
// PrivacyRights in family 9 and InformationReply in family 0x15.
constexpr std::uint16_t FamilyGeneric = 0x0001;
constexpr std::uint16_t FamilyContacts = 0x0003;
constexpr std::uint16_t FamilyMessaging = 0x0004;
constexpr std::uint16_t FamilyPrivacy = 0x0009;
constexpr std::uint16_t FamilyInformation = 0x0015;
constexpr std::uint16_t FamilyRegistration = 0x0017;
constexpr std::uint16_t FamilyStoredList = 0x0013;

constexpr std::uint16_t ServerFamilies = 0x0003;
constexpr std::uint16_t RateInfo = 0x0007;
constexpr std::uint16_t MessageOfTheDay = 0x0013;
constexpr std::uint16_t ServerVersions = 0x0018;
constexpr std::uint16_t ContactOffline = 0x000C;
constexpr std::uint16_t PrivacyRights = 0x0003;
constexpr std::uint16_t RegistrationRefused = 0x0001;
constexpr std::uint16_t NewUIN = 0x0005;
constexpr std::uint16_t MessagingError = 0x0001;
constexpr std::uint16_t IncomingMessage = 0x0007;
constexpr std::uint16_t MessageAck = 0x000B;
constexpr std::uint16_t InformationReply = 0x0003;
constexpr std::uint16_t UserOnline = 0x000B;
constexpr std::uint16_t StoredListReply = 0x0006;
constexpr std::uint16_t ListChangeAck = 0x000E;
constexpr std::uint16_t AuthRequestNotice = 0x0019;
constexpr std::uint16_t AuthResponseNotice = 0x001B;
constexpr std::uint16_t AddedByContact = 0x001C;

// Passed to SendList to choose between the visible-list and invisible-list builders.
constexpr std::uint16_t VisibleListSubType = 0x0005;
constexpr std::uint16_t InvisibleListSubType = 0x0007;

/// The answer carrying a new number: its TLV type, then 44 bytes, then the number.
constexpr std::uint16_t NewUINTlv = 0x0001;
constexpr std::uint16_t NewUINSkip = 44;
// 2 bytes of TLV type, the 44 skipped bytes, then the 4-byte number: 50 bytes must remain for an
// answer to be read.
constexpr std::size_t NewUINSize = 2 + NewUINSkip + 4;

/// Longest account-number text a list entry can carry (one length byte).
constexpr std::size_t MaxListEntry = 255;

/// `DirectCookie` is drawn below this (the largest signed 32-bit value).
constexpr std::uint32_t DirectCookieRange = 2147483647;

}  // namespace

// Loads the frame's data bytes into a buffer and drops bodies shorter than a SNAC header. It then
// dispatches on family, then subtype, and ignores unknown pairs. The sign-on runs through it as a
// chain: server families, then versions; the first message of the day or version list, then the
// rate request; rate info, then sign-on parameters; privacy rights, then CompleteLogin.
void TICQClient::HandleSnac(const TFlapHeader& Header, const std::uint8_t* Body) {
  TPacketBuffer Buf;
  PktLoad(Buf, Body, Header.Length);
  if (PktRemaining(Buf) < SnacHeaderSize) return;
  TSnacHeader Snac;
  PktGetSnac(Buf, Snac);

  switch (Snac.Family) {
    case FamilyGeneric:
      if (Snac.SubType == ServerFamilies) {
        // Buf is reused for the reply, because the incoming body is not read after this.
        BuildFamilyVersions(Buf, Seq);
        SendFrame(Buf);
      } else if (Snac.SubType == MessageOfTheDay || Snac.SubType == ServerVersions) {
        // Servers send either or both, in either order: the first one asks for the rates.
        if (RateRequested) break;
        RateRequested = true;
        BuildRateInfoRequest(Buf, Seq);
        SendFrame(Buf);
      } else if (Snac.SubType == RateInfo) {
        SendSignOnParams();
      }
      break;
    case FamilyContacts:
      if (Snac.SubType == ContactOffline) HandleContactOffline(Buf);
      else if (Snac.SubType == UserOnline) HandleUserOnline(Header, Snac, Buf);
      break;
    case FamilyStoredList:
      if (Snac.SubType == StoredListReply) HandleServerList(Header, Snac, Buf);
      else if (Snac.SubType == ListChangeAck) HandleListChangeAck(Header, Snac, Buf);
      else if (Snac.SubType == AuthRequestNotice) HandleAuthRequest(Header, Snac, Buf);
      else if (Snac.SubType == AuthResponseNotice) HandleAuthResponse(Header, Snac, Buf);
      else if (Snac.SubType == AddedByContact) HandleAddedByContact(Header, Snac, Buf);
      break;
    case FamilyMessaging:
      if (Snac.SubType == IncomingMessage) HandleIncomingMsg(Header, Snac, Buf);
      else if (Snac.SubType == MessageAck) HandleMsgAck(Header, Snac, Buf);
      else if (Snac.SubType == MessagingError) HandleMessageError(Buf);
      break;
    case FamilyInformation:
      if (Snac.SubType == InformationReply) HandleMetaReply(Header, Snac, Buf);
      break;
    case FamilyPrivacy:
      if (Snac.SubType == PrivacyRights) CompleteLogin();
      break;
    case FamilyRegistration:
      if (Snac.SubType == RegistrationRefused)
        HandleUINRefused();
      else if (Snac.SubType == NewUIN)
        HandleNewUIN(Header, Snac, Buf);
      break;
    default:
      break;
  }
}

// AttemptPending is cleared only while registering, and the event fires in either case.
void TICQClient::HandleUINRefused() {
  if (Registering) AttemptPending = false;
  detail::FireEvent(OnUINRefused, this);
}

void TICQClient::HandleNewUIN(const TFlapHeader&, const TSnacHeader&, TPacketBuffer& Buf) {
  if (PktRemaining(Buf) < NewUINSize) return;  // ends before the number: not an answer
  if (PktGetBE(Buf, 2) != NewUINTlv) return;
  // Skips the 44 bytes between the TLV type and the number by advancing Buf.Len.
  Buf.Len = static_cast<std::uint16_t>(Buf.Len + NewUINSkip);
  // The number is little-endian, while the TLV type before it was read big-endian.
  const std::uint32_t number = PktGetLE(Buf, 4);
  if (Registering) AttemptPending = false;
  detail::FireEvent(OnUINRegistered, this, NumToStr(number));
}

void TICQClient::HandleContactOffline(TPacketBuffer& Buf) {
  if (PktRemaining(Buf) < 1) return;
  // A one-byte length followed by that many bytes of account number; PktGetStr can return fewer
  // bytes when the body ends early.
  const auto length = static_cast<std::uint16_t>(PktGetBE(Buf, 1));
  const std::string uin = PktGetStr(Buf, length);
  if (uin.size() != length) return;  // the number is cut short
  detail::FireEvent(OnContactOffline, this, uin);
}

// Sends the seven sign-on frames in this order through one buffer. It stops at the first failed
// send, since that send has already closed the connection.
void TICQClient::SendSignOnParams() {
  using TBuilder = void (*)(TPacketBuffer&, std::uint16_t&);
  static constexpr TBuilder Requests[] = {BuildRateAck,
                                          BuildSetMessagingParams,
                                          BuildSelfInfoRequest,
                                          BuildLocationRightsRequest,
                                          BuildContactRightsRequest,
                                          BuildMessagingParamsRequest,
                                          BuildPrivacyRightsRequest};
  TPacketBuffer Buf;
  for (const TBuilder build : Requests) {
    build(Buf, Seq);
    if (!SendOnConnection(Buf)) return;
  }
}

// Entries longer than one length byte can count are dropped and reported. The rest go out in as
// few frames as fit. It returns false when Report asks to stop, when a frame cannot be built, or
// when a send fails.
bool TICQClient::SendList(std::uint16_t SubType, const std::vector<std::string>& List) {
  const char* name = SubType == VisibleListSubType ? "Visible" : "Invisible";
  // A copy: the handlers of the events fired while sending may change the list.
  std::vector<std::string> entries;
  entries.reserve(List.size());
  for (const std::string& entry : List) {
    if (entry.size() <= MaxListEntry) entries.push_back(entry);
  }
  if (entries.size() != List.size()) {
    const std::size_t left = List.size() - entries.size();
    if (!Report(ProtocolErrorKind, std::string(name) + " list: " + std::to_string(left) +
                                       (left == 1 ? " entry" : " entries") +
                                       " longer than 255 bytes left out"))
      return false;
  }

  // As many entries per frame as fit; an empty list still sends one frame.
  TPacketBuffer Buf;
  std::size_t start = 0;
  do {
    // Each frame starts with the FLAP and SNAC headers, and each entry adds one length byte plus
    // its text. For example, with room for 25 bytes after the headers, entries of 10 and 12 bytes
    // fit (11 + 13 = 24), and a third entry opens the next frame.
    std::size_t size = FlapHeaderSize + SnacHeaderSize;
    std::size_t end = start;
    while (end < entries.size() && size + 1 + entries[end].size() <= PacketCapacity) {
      size += 1 + entries[end].size();
      ++end;
    }
    // The span views the local copy, so handlers changing List cannot disturb it.
    const std::span<const std::string> part(entries.data() + start, end - start);
    const bool built = SubType == VisibleListSubType ? BuildVisibleList(Buf, part, Seq)
                                                     : BuildInvisibleList(Buf, part, Seq);
    if (!built || !SendOnConnection(Buf)) return false;
    start = end;
  } while (start < entries.size());
  return true;
}

// Sends the capabilities, one add-contact frame per contact, the visible or invisible list, the
// status with the direct-connection details, client-ready, and the offline-messages request, in
// that order. The logged-in state is set only after every one of those sends succeeded.
void TICQClient::CompleteLogin() {
  TPacketBuffer Buf;
  BuildSetCapabilities(Buf, Seq);
  if (!SendOnConnection(Buf)) return;

  // By index: a handler may change the list while frames go out.
  for (std::size_t i = 0; i < ContactList.size(); ++i) {
    // The builder refuses entries too long for a length byte; the report numbers entries from 1.
    if (!BuildAddContact(Buf, ContactList[i], Seq)) {
      if (!Report(ProtocolErrorKind, "Contact list entry " + std::to_string(i + 1) +
                                         " is longer than 255 bytes and was left out"))
        return;
      continue;
    }
    if (!SendOnConnection(Buf)) return;
  }

  // While invisible, the visible list is sent; otherwise the invisible list.
  const bool invisible = StatusName(Status) == "Invisible";
  if (!SendList(invisible ? VisibleListSubType : InvisibleListSubType, invisible ? VisibleList : InvisibleList)) return;

  // A fresh cookie in 0..2147483646 is drawn at each login. PrepareDirectManager then hands it to
  // the manager byte-swapped, and BuildStatusFrame announces it.
  DirectCookie = std::uniform_int_distribution<std::uint32_t>(0, DirectCookieRange - 1)(Random);
  PrepareDirectManager();
  BuildStatusFrame(Buf, Status);
  if (!SendOnConnection(Buf)) return;
  BuildClientReady(Buf, Seq);
  if (!SendOnConnection(Buf)) return;
  BuildMetaRequest(Buf, UIN, MetaOfflineMessages, nullptr, 0, Seq, MetaSeq);
  if (!SendOnConnection(Buf)) return;

  ForgetServerList();
  LoggedIn = true;
  AttemptPending = false;
  Timer->SetEnabled(false);
  StartKeepAlive();
  // Request lines left from an earlier session would otherwise match new replies that reuse the
  // same request numbers.
  InfoRequests.clear();
  ShortInfoRequests.clear();
  detail::FireEvent(OnSignedOn, this);
}

}  // namespace icq
