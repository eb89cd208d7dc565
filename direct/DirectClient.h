// One direct (peer-to-peer) connection: framing, the peer handshake, file set-up traffic.
#pragma once

#include "direct/DirectFramer.h"
#include "icqworks/PacketBuffer.h"
#include "net/LifeGuard.h"
#include "net/MyTimer.h"
#include "net/ProxySock.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace icq {

class TDirectManager;

/// Error kind of every fault a direct connection reports.
inline constexpr std::uint8_t DirectErrorKind = 2;

/// A TCP connection to another client, made by its `TDirectManager`: either opened by this
/// client (`ConnectToPeer`) or accepted from the peer (`Incoming`). It cuts the received
/// bytes into frames, runs the handshake, answers a file set-up packet and hands peer
/// packets and file traffic to its manager's events.
///
/// Nothing from the peer reaches the manager before the peer's handshake opening packet
/// has passed its checks: until then any command but the opening and the acknowledgement
/// closes the connection. Protocol faults fire `OnError` (kind 2), then `Close`.
///
/// The manager owns its connections; it hooks `OnClosed` and `OnError` and destroys a
/// closed connection once the connection's own handlers have returned. The connection
/// touches nothing of itself after an event whose handler destroyed it.
class TDirectClient {
 public:
  using TNotifyEvent = std::function<void(TDirectClient* Sender)>;
  using TErrorEvent = std::function<void(TDirectClient* Sender, std::uint8_t Kind, const std::string& Message)>;

  /// Takes Socket, wires its events, and keeps Manager (not owned).
  TDirectClient(std::unique_ptr<TMySock> Socket, bool Incoming, TDirectManager* Manager);
  /// Unwires and frees the socket (closing its connection).
  ~TDirectClient();
  TDirectClient(const TDirectClient&) = delete;
  TDirectClient& operator=(const TDirectClient&) = delete;

  /// Fired once, when the connection ends (by `Close`).
  TNotifyEvent OnClosed;
  /// A protocol fault, fired before the `Close` it leads to.
  TErrorEvent OnError;

  /// Starts an outgoing connection to the peer with account UIN, at the address and port
  /// of its record in the manager; closes silently when there is none.
  void ConnectToPeer(std::uint32_t UIN);
  /// Detaches the connection from its socket and fires `OnClosed`; the socket stays open
  /// until the connection is destroyed. Nothing more is handled afterwards, not even the
  /// rest of a received batch. A second call does nothing.
  void Close();
  /// Sends one frame whose payload is the packet's first `Len` bytes (`Close` when no
  /// connection is held; a packet over 8192 bytes is not sent).
  void SendPacket(const TPacketBuffer& Packet);

  TDirectManager* Manager() const { return Owner; }
  TMySock& Socket() const { return *Sock; }
  /// The peer opened the connection.
  bool Incoming() const { return IsIncoming; }
  /// The handshake has completed: peer packets may be sent.
  bool Established() const { return IsEstablished; }
  /// The peer's account number (known when opening, or once its opening packet is read).
  std::uint32_t PeerUIN() const { return Peer; }
  /// File requests received since the last file set-up packet.
  std::uint16_t FileIndex() const { return Files; }
  /// The peer's handshake opening packet has passed its checks.
  bool Verified() const { return PeerVerified; }
  bool Closed() const { return IsClosed; }

 private:
  friend class TDirectManager;

  void HandleConnect();
  void HandleConnectError();
  void HandleReceive(const std::uint8_t* Buffer, std::uint32_t Len);
  /// One whole frame (length bytes included, Count bytes) from the framer.
  void HandlePacket(const std::uint8_t* Frame, std::size_t Count);
  void HandleInit(const std::uint8_t* Payload, std::size_t Len);
  void HandleFileSetup(const std::uint8_t* Payload, std::size_t Len);
  void HandlePeerPacket(const std::uint8_t* Frame, std::size_t Count);
  void HandleFileData(const std::uint8_t* Payload, std::size_t Len);
  /// `OnError`(kind 2, Message), then `Close`.
  void Fail(const char* Message);
  /// Closes the connection if its handshake has not completed within Milliseconds.
  void LimitHandshake(std::uint32_t Milliseconds);

  TDirectManager* Owner;
  std::unique_ptr<TMySock> Sock;
  bool IsIncoming;
  bool IsEstablished = false;
  bool PeerVerified = false;
  bool IsClosed = false;
  std::uint32_t Peer = 0;
  std::uint16_t Files = 0;
  TDirectFramer Framer;
  /// The frame being handled, copied out of the framer.
  std::uint8_t Copy[DirectLengthSize + MaxDirectPayload] = {};
  std::unique_ptr<TMyTimer> HandshakeTimer;
  TLifeGuard Life;
};

}  // namespace icq
