// One direct connection: framing, handshake checks and answers, dispatch of peer traffic.
#include "direct/DirectClient.h"
#include "direct/DirectFrames.h"
#include "direct/DirectManager.h"
#include "icqworks/DirectPackets.h"
#include "icqworks/TextHelpers.h"
#include "net/ClSock.h"
#include "net/detail/FireEvent.h"

#include <arpa/inet.h>
#include <cstring>

namespace icq {

using detail::Fire;

namespace {

// Texts that `Fail` hands to `OnError` with kind 2. Each fault sends exactly one of them, and
// `Close` follows.
constexpr const char* CannotInitialize = "Direct connection cannot be initialized";
constexpr const char* SecurityIssues = "Direct connection cannot be initialized due to security issues";
constexpr const char* Malformed = "Direct connection cannot be initialized due to malformed packet";
constexpr const char* UnsupportedProxy = "Direct connection cannot be initialized due to unsupported proxy type";
constexpr const char* TooLong = "Size of the direct packet exceeds maximum buffer size.";
constexpr const char* NotFileTransfer = "Received file data packet not on a filetransfer connection.";

// `HandleInit` refuses an opening packet whose Version is below 7 as a security fault.
constexpr std::uint16_t LowestVersion = 7;
// The opening packet's Rest field must be exactly 43; any other value is treated as malformed.
constexpr std::uint16_t InitRest = 43;
// Only these two Flag values are accepted; any other Flag fails with the unsupported-proxy text.
constexpr std::uint8_t FlagDirect = 4;
constexpr std::uint8_t FlagProxied = 2;
// Passed to `BuildFileSetupReply` together with this account's number as decimal text.
constexpr std::uint32_t FileSetupReplyValue = 100;

}  // namespace

TDirectClient::TDirectClient(std::unique_ptr<TMySock> Socket, bool Incoming, TDirectManager* Manager)
    : Owner(Manager), Sock(std::move(Socket)), IsIncoming(Incoming) {
  // Each handler captures this. `Close` and the destructor clear them, so the socket cannot call
  // into a closed or destroyed connection.
  Sock->OnDisconnect = [this](TProxySock*) { Close(); };
  Sock->OnConnectError = [this](TProxySock*) { HandleConnectError(); };
  Sock->OnReceive = [this](TProxySock*, int, const std::uint8_t* Buffer, std::uint32_t Len) {
    HandleReceive(Buffer, Len);
  };
  Sock->OnConnect = [this](TProxySock*) { HandleConnect(); };
}

// Ending Life first marks every outstanding watch dead. A handler further up the stack that led
// here then returns without touching this object.
TDirectClient::~TDirectClient() {
  Life.End();
  HandshakeTimer.reset();
  Sock->OnConnectError = nullptr;
  Sock->OnConnect = nullptr;
  Sock->OnDisconnect = nullptr;
  Sock->OnReceive = nullptr;
  Sock->OnPacketLog = nullptr;
  Sock.reset();
}

// Peer is set before the lookup, so `RequestConnection`'s duplicate check sees this UIN even when
// the connection closes at once.
void TDirectClient::ConnectToPeer(std::uint32_t UIN) {
  Peer = UIN;
  TDirectPeer record;
  if (!Owner->FindPeer(UIN, record)) {
    Close();
    return;
  }
  in_addr address{};
  address.s_addr = record.ExternalIP;
  Sock->Host = ::inet_ntoa(address);
  Sock->Port = record.Port;
  Sock->Connect();
}

// IsClosed makes `OnClosed` fire at most once. The manager's handler only moves the connection to
// its closed list, so this call returns into a living object.
void TDirectClient::Close() {
  if (IsClosed) return;
  IsClosed = true;
  HandshakeTimer.reset();
  Sock->OnConnectError = nullptr;
  Sock->OnConnect = nullptr;
  Sock->OnDisconnect = nullptr;
  Sock->OnReceive = nullptr;
  Sock->OnPacketLog = nullptr;
  Sock->OnError = nullptr;
  detail::FireEvent(OnClosed, this);
}

// `Fire` answers false when the connection did not outlive the `OnError` handler, and then `Close`
// must not run.
void TDirectClient::Fail(const char* Message) {
  if (!Fire(Life, OnError, this, DirectErrorKind, std::string(Message))) return;
  Close();
}

// Replaces any earlier timer. The callback disables itself, so it fails the handshake at most
// once, and only if it is still unfinished.
void TDirectClient::LimitHandshake(std::uint32_t Milliseconds) {
  HandshakeTimer = std::make_unique<TMyTimer>();
  HandshakeTimer->SetInterval(Milliseconds);
  HandshakeTimer->SetOnTimer([this](TMyTimer*) {
    HandshakeTimer->SetEnabled(false);
    if (!IsEstablished) Fail(CannotInitialize);
  });
}

// A frame is a 2-byte little-endian length and then the payload. For example, Len 300 (0x012C)
// gives frame[0] = 0x2C and frame[1] = 0x01. A packet over 8192 bytes is dropped silently.
void TDirectClient::SendPacket(const TPacketBuffer& Packet) {
  if (IsClosed) return;
  if (!Sock->Connected()) {
    Close();
    return;
  }
  if (Packet.Len > MaxDirectPayload) return;
  std::uint8_t frame[DirectLengthSize + MaxDirectPayload];
  frame[0] = static_cast<std::uint8_t>(Packet.Len & 0xFF);
  frame[1] = static_cast<std::uint8_t>(Packet.Len >> 8);
  std::memcpy(frame + DirectLengthSize, Packet.Data, Packet.Len);
  // Only locals are used after `Send`. The manager is watched because a handler run during the
  // send may destroy it, and in that case the log is skipped.
  TDirectManager* manager = Owner;
  const auto managerWatch = manager->Life.Watch();
  // One send: the length and the payload go out together.
  Sock->Send(frame, static_cast<std::uint32_t>(DirectLengthSize + Packet.Len));
  if (!managerWatch.Alive()) return;
  // The last argument false marks an outgoing frame; `HandlePacket` logs received frames with
  // true.
  detail::FireEvent(manager->OnPacketLog, manager, frame, static_cast<std::uint32_t>(DirectLengthSize + Packet.Len),
                    false);
}

// An outgoing connection opens with its own opening packet, built from the peer's record and this
// account's UIN. The packet is marked as proxied when the manager uses a proxy.
void TDirectClient::HandleConnect() {
  TDirectPeer record;
  if (!Owner->FindPeer(Peer, record)) {
    Fail(CannotInitialize);
    return;
  }
  TPacketBuffer buf;
  BuildDirectInit(buf, record.Cookie, Peer, Owner->ProxyType != ProxyNone, record.InternalIP, record.ExternalIP,
                  record.Port, Owner->UIN);
  SendPacket(buf);
}

// A failed connect closes without `OnError`.
void TDirectClient::HandleConnectError() { Close(); }

// Each frame is handled before more bytes are fed. A batch holding a 4-byte frame and 6 further
// bytes gives two `Feed` calls: the first takes 4 and returns Frame, the second takes the
// remaining 6. Closing mid-batch drops what is left.
void TDirectClient::HandleReceive(const std::uint8_t* Buffer, std::uint32_t Len) {
  std::size_t at = 0;
  while (at < Len && !IsClosed) {
    std::size_t used = 0;
    const TDirectFrameStatus status = Framer.Feed(Buffer + at, Len - at, used);
    at += used;
    if (status == TDirectFrameStatus::NeedMore) return;
    if (status == TDirectFrameStatus::TooLong) {
      Fail(TooLong);
      return;
    }
    const auto watch = Life.Watch();
    HandlePacket(Framer.Frame(), Framer.FrameSize());
    if (!watch.Alive()) return;
  }
}

void TDirectClient::HandlePacket(const std::uint8_t* Frame, std::size_t Count) {
  // Handlers and the log see Copy, not the framer's area, which the next `Feed` overwrites. Count
  // is at most 8194 because the framer refuses anything longer.
  std::memcpy(Copy, Frame, Count);
  TDirectManager* manager = Owner;
  // Every frame is logged with its length bytes, even before the peer is verified.
  if (!Fire(Life, manager->OnPacketLog, manager, Copy, static_cast<std::uint32_t>(Count), true)) return;
  if (IsClosed) return;
  const std::uint8_t* payload = Copy + DirectLengthSize;
  const std::size_t len = Count - DirectLengthSize;
  if (len == 0) return;  // no command: nothing to act on
  const std::uint8_t command = payload[0];
  // Until `HandleInit` accepts the peer's opening packet, only the opening and the acknowledgement
  // pass. Even a Complete command fails the handshake.
  if (!PeerVerified && command != DirectInit && command != DirectAck) {
    Fail(CannotInitialize);
    return;
  }
  switch (command) {
    case DirectFileSetup:
      HandleFileSetup(payload, len);
      break;
    case DirectPeerPacket:
      // Unlike the other handlers, this one receives the whole frame, length bytes included.
      HandlePeerPacket(Copy, Count);
      break;
    case DirectComplete:
      // The incoming side answers the peer's Complete with its own before counting the handshake
      // done. The outgoing side already sent its Complete in `HandleInit`.
      if (IsIncoming) {
        TPacketBuffer buf;
        BuildDirectComplete(buf, true);
        const auto watch = Life.Watch();
        SendPacket(buf);
        if (!watch.Alive() || IsClosed) return;
      }
      // Runs once: it stops the handshake timer and lets the manager fire `OnDirectConnected`.
      if (!IsEstablished) {
        IsEstablished = true;
        HandshakeTimer.reset();
        Owner->Connected(this);
      }
      break;
    case DirectFileData:
      HandleFileData(payload, len);
      break;
    case DirectInit:
      HandleInit(payload, len);
      break;
    default:
      break;  // the acknowledgement and unknown commands are only logged
  }
}

void TDirectClient::HandleInit(const std::uint8_t* Payload, std::size_t Len) {
  TDirectInitFields in;
  if (!ReadDirectInit(Payload, Len, in)) {
    Fail(Malformed);
    return;
  }
  // Checks run in this order, and the first one that fails ends the handshake. Peer is taken from
  // SenderUIN before the later checks, so their `OnError` reports that UIN.
  if (in.Version < LowestVersion) return Fail(SecurityIssues);
  if (in.Rest != InitRest) return Fail(Malformed);
  if (in.DestUIN != Owner->UIN) return Fail(SecurityIssues);
  Peer = in.SenderUIN;
  if (in.Flag != FlagDirect && in.Flag != FlagProxied) return Fail(UnsupportedProxy);
  if (in.PortAgain != in.Port) return Fail(SecurityIssues);
  TDirectPeer record;
  if (!Owner->FindPeer(Peer, record)) return Fail(CannotInitialize);
  // The cookie must match the manager's own `DirectCookie`, not the cookie in the peer's record.
  if (in.Cookie != Owner->DirectCookie) return Fail(SecurityIssues);

  // The answer is an acknowledgement, then either this side's opening packet (incoming) or
  // Complete (outgoing).
  PeerVerified = true;
  const auto watch = Life.Watch();
  TPacketBuffer buf;
  BuildDirectAck(buf);
  SendPacket(buf);
  if (!watch.Alive() || IsClosed) return;
  if (IsIncoming) {
    // The same local address is sent as both the internal and the external address, with the
    // manager's listening port.
    const std::uint32_t local = LocalAddress();
    BuildDirectInit(buf, record.Cookie, Peer, Sock->ProxyType != ProxyNone, local, local, Owner->ListenPort,
                    Owner->UIN);
  } else {
    BuildDirectComplete(buf, false);
  }
  SendPacket(buf);
}

void TDirectClient::HandleFileSetup(const std::uint8_t* Payload, std::size_t Len) {
  TFileSetupFields in;
  // A malformed set-up packet is ignored, not treated as a fault. A readable one restarts the file
  // request count at 0.
  if (!ReadFileSetup(Payload, Len, in)) return;
  Files = 0;
  TDirectManager* manager = Owner;
  if (!Fire(Life, manager->OnFileInit, this, Peer, in.Value1, in.Value2, in.Value3, in.Name) || IsClosed) return;
  TPacketBuffer buf;
  if (!BuildFileSetupReply(buf, FileSetupReplyValue, NumToStr(Owner->UIN))) return;
  SendPacket(buf);
}

void TDirectClient::HandlePeerPacket(const std::uint8_t* Frame, std::size_t Count) {
  TDirectManager* manager = Owner;
  // On a file-transfer connection, every peer packet must also read as a file request, numbered 1,
  // 2 and so on since the last set-up. An unreadable one reaches no event at all.
  if (manager->FileTransfer == 1) {
    TFileRequestFields in;
    if (!ReadFileRequest(Frame + DirectLengthSize, Count - DirectLengthSize, in)) return;
    ++Files;
    TDirectFileRequest request;
    request.UIN = Peer;
    request.Index = Files;
    request.Value = in.Value2;
    if (!Fire(Life, manager->OnFileRequest, this, request, in.Name, in.Value1, in.Value2) || IsClosed) return;
  }
  if (!manager->OnPeerPacket) return;
  // The packet record holds 8192 bytes: a frame longer than that cannot be handed whole.
  if (Count > PacketCapacity) return;
  TPacketBuffer packet;
  PktLoad(packet, Frame, Count);
  packet.Len = static_cast<std::uint16_t>(Count);
  detail::FireEvent(manager->OnPeerPacket, this, Peer, packet, static_cast<std::uint32_t>(Count));
}

void TDirectClient::HandleFileData(const std::uint8_t* Payload, std::size_t Len) {
  TDirectManager* manager = Owner;
  if (manager->FileTransfer != 1) {
    Fail(NotFileTransfer);
    return;
  }
  // A payload of exactly 2048 bytes (the command byte plus 2047 data bytes) is a middle piece; any
  // other length ends the file. Len is at least 1 here, so Len - 1 cannot wrap.
  const bool last = Len != FileDataFullLength;
  if (manager->OnFileData) {
    detail::FireEvent(manager->OnFileData, this, Peer, Payload + 1, static_cast<std::uint32_t>(Len - 1), last);
    return;
  }
  // With no data handler, the last piece closes the connection.
  if (last) Close();
}

}  // namespace icq
