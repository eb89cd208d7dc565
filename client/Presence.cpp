// Presence and authorization: contacts coming online, being added by others, requests
// for and answers to authorization; the own status and the client-side contact list.
#include "client/Client.h"
#include "client/detail/FieldReader.h"
#include "icqworks/ContactRequests.h"
#include "icqworks/LoggedInRequests.h"
#include "icqworks/LookupTables.h"
#include "icqworks/TextHelpers.h"
#include "net/detail/FireEvent.h"

#include <algorithm>
#include <cstring>

namespace icq {

using detail::Fire;
using detail::FireEvent;

namespace {

constexpr std::uint16_t TlvStatus = 0x0006;
constexpr std::uint16_t TlvExternalAddress = 0x000A;
constexpr std::uint16_t TlvDirectInfo = 0x000C;
/// The direct-connection information is read at this size whatever its TLV says.
constexpr std::size_t DirectInfoSize = 37;
// Kinds of direct connection from the direct-info TLV; any other kind, including none seen yet,
// counts as an unknown proxy when the external address arrives.
constexpr std::uint8_t ConnectionDirect = 4;
constexpr std::uint8_t ConnectionProxied = 2;

constexpr const char* UnknownProxyType =
    "Cannot estabilish direct connection because remote client uses unknown proxy type";

constexpr std::uint16_t TlvAddedBy = 0x0001;
/// Before the requester's number in an authorization request.
constexpr std::size_t AuthRequestSkip = 8;

// Subtypes under which SetStatus sends the visible or the invisible list.
constexpr std::uint16_t VisibleListSubType = 0x0005;
constexpr std::uint16_t InvisibleListSubType = 0x0007;

// Writes the first four bytes as dotted decimal, with 0 for any byte the text lacks: the bytes 10
// and 1 alone give 10.1.0.0.
std::string Dotted(const std::string& Address) {
  std::string text;
  for (std::size_t i = 0; i < 4; ++i) {
    if (i) text += '.';
    text += std::to_string(i < Address.size() ? static_cast<std::uint8_t>(Address[i]) : 0);
  }
  return text;
}

}  // namespace

// Reads the account number, skips the warning level and takes the TLV count; a count of zero
// reports nothing.
void TICQClient::HandleUserOnline(const TFlapHeader&, const TSnacHeader&, TPacketBuffer& Buf) {
  detail::TFieldReader In(Buf);
  const std::string uin = In.Str8();
  In.Skip(2);  // warning level
  const std::uint32_t count = In.BE(2);
  if (!In.Ok() || count == 0) return;

  // The whole command is read before anything is reported: one that ends early reports
  // nothing.
  std::string internalIP(4, '\0');
  std::string externalIP(4, '\0');
  std::uint16_t port = 0;
  std::uint8_t connection = 0;
  std::uint16_t version = 0;
  unsigned unknownProxies = 0;
  std::uint32_t cookie = 0;
  bool peerKnown = false;  // a direct-connection kind came with the address: record the peer
  std::optional<std::uint32_t> status;
  // The loop ends at the status TLV, so TLVs after it are never read.
  for (std::uint32_t i = 0; i < count && !status; ++i) {
    const std::uint32_t type = In.BE(2);
    if (type == TlvDirectInfo) {
      In.Skip(2);
      const std::string_view info = In.BytesView(DirectInfoSize);
      if (!In.Ok()) return;
      // Layout of the 37 bytes: internal address 0-3, port 6-7 big-endian, connection kind 8,
      // version 9-10 big-endian, cookie 11-14 little-endian; port bytes 0x1F and 0x90 give 8080.
      internalIP = info.substr(0, 4);
      port = static_cast<std::uint16_t>(static_cast<std::uint8_t>(info[6]) << 8 | static_cast<std::uint8_t>(info[7]));
      connection = static_cast<std::uint8_t>(info[8]);
      version = static_cast<std::uint16_t>(static_cast<std::uint8_t>(info[9]) << 8 | static_cast<std::uint8_t>(info[10]));
      cookie = static_cast<std::uint32_t>(static_cast<std::uint8_t>(info[11]) | static_cast<std::uint8_t>(info[12]) << 8 |
                                          static_cast<std::uint8_t>(info[13]) << 16 |
                                          static_cast<std::uint32_t>(static_cast<std::uint8_t>(info[14])) << 24);
    } else if (type == TlvExternalAddress) {
      In.Skip(2);
      const std::string_view address = In.BytesView(4);
      if (!In.Ok()) return;
      externalIP = address;
      // Uses the kind from a direct-info TLV already read: an external address that comes before
      // it sees kind 0 and counts as an unknown proxy.
      if (connection != ConnectionDirect && connection != ConnectionProxied) ++unknownProxies;
      else peerKnown = true;
    } else if (type == TlvStatus) {
      In.Skip(2);
      const std::uint32_t value = In.BE(4);
      if (!In.Ok()) return;
      status = value;
    } else {
      // Any other TLV is skipped by its big-endian length.
      In.Skip(In.BE(2));
    }
    if (!In.Ok()) return;
  }

  const auto peer = static_cast<std::uint32_t>(StrToNum(uin));
  // The peer is registered only when a known connection kind came with the external address; both
  // addresses are copied byte for byte.
  if (DirectManager && peerKnown) {
    std::uint32_t internal = 0;
    std::uint32_t external = 0;
    std::memcpy(&internal, internalIP.data(), 4);  // network order, as received
    std::memcpy(&external, externalIP.data(), 4);
    DirectManager->AddPeer(peer, cookie, external, internal, port);
  }
  for (; unknownProxies > 0; --unknownProxies) {
    // One error per unknown-proxy address; a false Report stops everything after it.
    if (!Report(DirectErrorKind, UnknownProxyType)) return;
  }
  // With no status TLV only the peer registration and the errors above happen.
  if (!status) return;
  // Of two clients that both accept connections, one opens: the manager says which.
  if (!NoDirectConnect && DirectManager && DirectManager->OpensTo(peer)) DirectManager->RequestConnection(peer);
  if (!Fire(Life, OnContactStatus, this, uin, *status)) return;
  // Only the low byte of the version is reported: 0x0108 gives 8.
  FireEvent(OnContactNetInfo, this, uin, port, Dotted(internalIP), Dotted(externalIP),
            static_cast<std::uint8_t>(version & 0xFF));
}

// Skips 2 bytes, reads one TLV header and skips its value; the adder's number follows that TLV and
// is read only when its type is 0x0001.
void TICQClient::HandleAddedByContact(const TFlapHeader&, const TSnacHeader&, TPacketBuffer& Buf) {
  detail::TFieldReader In(Buf);
  In.Skip(2);
  const std::uint32_t type = In.BE(2);
  In.Skip(In.BE(2));
  if (!In.Ok() || type != TlvAddedBy) return;
  const std::string uin = In.Str8();
  if (!In.Ok()) return;
  FireEvent(OnAddedByContact, this, uin);
}

void TICQClient::HandleAuthRequest(const TFlapHeader&, const TSnacHeader&, TPacketBuffer& Buf) {
  detail::TFieldReader In(Buf);
  In.Skip(AuthRequestSkip);
  const std::string uin = In.Str8();
  // The reason's length is little-endian here, while the authorization reply below reads it
  // big-endian.
  const std::string reason = In.Bytes(In.LE(2));
  if (!In.Ok()) return;
  // Not answered here: granting is the application's decision.
  FireEvent(OnAuthRequest, this, uin, reason);
}

// Skips 4 bytes and a block with a big-endian length, then reads the number, a grant byte that
// counts only when it is 1, and the reason.
void TICQClient::HandleAuthResponse(const TFlapHeader&, const TSnacHeader&, TPacketBuffer& Buf) {
  detail::TFieldReader In(Buf);
  In.Skip(2);
  In.Skip(2);
  In.Skip(In.BE(2));
  const std::string uin = In.Str8();
  const bool granted = In.BE(1) == 1;
  const std::string reason = In.Bytes(In.BE(2));
  if (!In.Ok()) return;
  FireEvent(OnAuthReply, this, uin, granted, reason);
}

// Both send methods return false when not logged in, when the frame cannot be built, or when
// sending fails.
bool TICQClient::SendAuthRequest(std::uint32_t UIN, const std::string& Reason) {
  if (!LoggedIn) return false;
  TPacketBuffer Buf;
  if (!BuildAuthRequest(Buf, UIN, Reason, Seq)) return false;
  return SendFrame(Buf);
}

bool TICQClient::SendAuthReply(std::uint32_t UIN, bool Grant, const std::string& Reason) {
  if (!LoggedIn) return false;
  TPacketBuffer Buf;
  if (!BuildAuthReply(Buf, UIN, Grant ? 1 : 0, Reason, Seq)) return false;
  return SendFrame(Buf);
}

bool TICQClient::SetStatus(std::uint32_t NewStatus) {
  if (!LoggedIn) return false;
  // Invisibility is judged by the status's name, and Status is updated before anything is sent, so
  // it stays changed when a send fails.
  const bool wasInvisible = StatusName(Status) == "Invisible";
  const bool invisible = StatusName(NewStatus) == "Invisible";
  Status = NewStatus;
  // Whom the server shows the user to changes with invisibility: the list that applies
  // goes first.
  if (wasInvisible != invisible &&
      !SendList(invisible ? VisibleListSubType : InvisibleListSubType, invisible ? VisibleList : InvisibleList))
    return false;
  TPacketBuffer Buf;
  BuildStatusFrame(Buf, NewStatus);
  return SendFrame(Buf);
}

// The number goes into the local list once, before sending, and stays there if the send fails.
bool TICQClient::AddContact(std::uint32_t UIN) {
  if (!LoggedIn) return false;
  const std::string text = NumToStr(UIN);
  TPacketBuffer Buf;
  if (!BuildAddContact(Buf, text, Seq)) return false;
  if (std::find(ContactList.begin(), ContactList.end(), text) == ContactList.end()) ContactList.push_back(text);
  return SendFrame(Buf);
}

bool TICQClient::RemoveContact(std::uint32_t UIN) {
  if (!LoggedIn) return false;
  const std::string text = NumToStr(UIN);
  TPacketBuffer Buf;
  if (!BuildRemoveContact(Buf, text, Seq)) return false;
  // Every copy of the number is removed before the send.
  std::erase(ContactList, text);
  return SendFrame(Buf);
}

}  // namespace icq
