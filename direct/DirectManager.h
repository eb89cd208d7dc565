// The direct-connection manager: the peers the server reported, the connections to them,
// the accepting side, and the events through which peer traffic reaches the application.
#pragma once

#include "direct/DirectClient.h"
#include "icqworks/PacketBuffer.h"
#include "net/LifeGuard.h"
#include "net/ListenSock.h"
#include "net/NotifyTypes.h"
#include "net/ProxySettings.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace icq {

/// What the server reported of a peer's direct-connection data.
struct TDirectPeer {
  std::uint32_t UIN = 0;
  std::uint32_t Cookie = 0;
  /// IPv4 addresses, bytes in network order (as received).
  std::uint32_t ExternalIP = 0;
  std::uint32_t InternalIP = 0;
  std::uint16_t Port = 0;
  std::uint32_t Reserved = 0;
};

/// A file request received on a file-transfer connection.
struct TDirectFileRequest {
  std::uint32_t UIN = 0;
  std::uint32_t Index = 0;
  std::uint32_t Value = 0;
};

/// At most this many accepted connections may be in their handshake at once.
inline constexpr std::size_t DefaultMaxPendingIncoming = 16;
/// An accepted connection whose handshake has not completed by then is closed.
inline constexpr std::uint32_t DefaultHandshakeTimeOut = 10000;

/// Owns a client's direct connections and the table of peers. The proxy settings (from
/// `TProxySettings`) are copied to every connection it opens; a manager with a proxy set
/// does not listen.
///
/// Events fire on the event loop's thread. Handlers may close connections and may destroy
/// the manager (and so every connection) from inside any event. A closed connection leaves
/// `Connections` at once and is destroyed after its handlers have returned.
class TDirectManager : public TProxySettings {
 public:
  using TPacketLogEvent =
      std::function<void(TDirectManager* Sender, const std::uint8_t* Buffer, std::uint32_t Len, bool Incoming)>;
  /// Packet holds the whole frame, its two length bytes first; its `Len` and Len are the
  /// frame's size. A frame over 8192 bytes is not handed on.
  using TPeerPacketEvent =
      std::function<void(TDirectClient* Sender, std::uint32_t UIN, const TPacketBuffer& Packet, std::uint32_t Len)>;
  using TFileInitEvent = std::function<void(TDirectClient* Sender, std::uint32_t UIN, std::uint32_t Value1,
                                            std::uint32_t Value2, std::uint32_t Value3, const std::string& Name)>;
  using TFileRequestEvent = std::function<void(TDirectClient* Sender, const TDirectFileRequest& Request,
                                               const std::string& Name, std::uint32_t Value1, std::uint32_t Value2)>;
  /// Data points at the Len bytes of the file that follow the command byte; Last is true
  /// unless the payload (command byte included) was 2048 bytes.
  using TFileDataEvent = std::function<void(TDirectClient* Sender, std::uint32_t UIN, const std::uint8_t* Data,
                                            std::uint32_t Len, bool Last)>;
  using TConnectedEvent = std::function<void(TDirectClient* Sender, std::uint32_t UIN, bool Incoming)>;
  using TClosedEvent = std::function<void(TDirectClient* Sender, std::uint32_t UIN)>;
  using TErrorEvent =
      std::function<void(TDirectClient* Sender, std::uint32_t UIN, std::uint8_t Kind, const std::string& Message)>;

  TDirectManager();
  /// Stops listening and destroys every connection without events.
  virtual ~TDirectManager();
  TDirectManager(const TDirectManager&) = delete;
  TDirectManager& operator=(const TDirectManager&) = delete;

  /// Port for peer connections; 0 until `Listen` chose one (when it was 0).
  std::uint16_t ListenPort = 0;
  /// Own account number.
  std::uint32_t UIN = 0;
  /// Own direct-connection cookie as peers hold it (read back from the server's online
  /// notification); a peer's opening packet must carry it.
  std::uint32_t DirectCookie = 0;
  /// 1: connections carry file transfers (file requests and file data are accepted).
  std::uint8_t FileTransfer = 0;
  /// Accepted connections in their handshake at once; more are closed when accepted.
  std::size_t MaxPendingIncoming = DefaultMaxPendingIncoming;
  /// Milliseconds an accepted connection has to complete its handshake.
  std::uint32_t HandshakeTimeOut = DefaultHandshakeTimeOut;
  /// Milliseconds between tries to accept while the process is short of descriptors;
  /// read by `Listen`. A connection of the manager that closes also ends the wait.
  std::uint32_t AcceptRetryDelay = DefaultAcceptRetryDelay;

  /// Every frame sent or received on any connection.
  TPacketLogEvent OnPacketLog;
  TPeerPacketEvent OnPeerPacket;
  TFileInitEvent OnFileInit;
  TFileRequestEvent OnFileRequest;
  TFileDataEvent OnFileData;
  /// A connection's handshake has completed: peer packets may now be sent on it.
  TConnectedEvent OnDirectConnected;
  /// A connection that had completed its handshake has ended.
  TClosedEvent OnDirectClosed;
  /// A connection's protocol fault (kind 2), before it closes. UIN is 0 when the peer is
  /// not known yet. Also, with a null Sender and UIN 0, the listening socket's pause for
  /// want of descriptors ("Cannot accept connections: too many open files"), once until a
  /// connection is accepted again; the manager goes on listening.
  TErrorEvent OnDirectError;

  /// The connections, in order of creation (closed ones leave at once).
  const std::vector<std::unique_ptr<TDirectClient>>& Connections() const { return Clients; }
  /// The peer records, in order of first report.
  const std::vector<TDirectPeer>& Peers() const { return PeerList; }

  /// Starts accepting peer connections on `ListenPort` of every local address (a free
  /// port when it is 0; `ListenPort` then holds it). A manager with a proxy set does not
  /// listen and sets `ListenPort` to 0. False when the socket could not be made.
  bool Listen();
  /// Stops accepting; open connections stay.
  void StopListening();
  bool Listening() const { return Listener.Listening(); }

  /// Opens a connection to the peer unless one to it is already in `Connections`. With no
  /// record for the peer the new connection closes before this returns.
  void RequestConnection(std::uint32_t UIN);
  /// Whether this side should open the connection to a peer that the server reported:
  /// when both sides accept connections, the side with the lower account number opens,
  /// so that two clients that see each other come online do not cross connections.
  bool OpensTo(std::uint32_t UIN) const;
  /// Adds a peer record or updates the one with that UIN in place.
  void AddPeer(std::uint32_t UIN, std::uint32_t Cookie, std::uint32_t ExternalIP, std::uint32_t InternalIP,
               std::uint16_t Port);
  /// Copies the first record for UIN (and its position when Index is given); false, with
  /// the outputs untouched, when there is none.
  bool FindPeer(std::uint32_t UIN, TDirectPeer& Peer, std::size_t* Index = nullptr) const;
  /// The established connection to UIN, or null.
  TDirectClient* FindConnection(std::uint32_t UIN) const;
  /// Sends a peer packet (command 0x02 then Body) on the established connection to UIN;
  /// false when there is none or the packet does not fit in a frame.
  bool SendPeerPacket(std::uint32_t UIN, const std::string& Body);

  /// Hooked to every connection's `OnClosed`: takes it out of `Connections` and destroys it
  /// once its handlers have returned; `OnDirectClosed` when it was established. Once it is
  /// destroyed, a listening socket paused for want of descriptors watches again.
  virtual void ClientClosed(TDirectClient* Sender);
  /// Hooked to every connection's `OnError`: fires `OnDirectError`.
  virtual void ClientError(TDirectClient* Sender, std::uint8_t Kind, const std::string& Message);

 private:
  friend class TDirectClient;

  /// Creates a connection on Socket and hooks it; not yet in `Connections`.
  std::unique_ptr<TDirectClient> MakeClient(std::unique_ptr<TMySock> Socket, bool Incoming);
  void HandleAccept(int Socket);
  void AcceptPaused(int Error);
  /// From a connection whose handshake has just completed.
  void Connected(TDirectClient* Client);
  void HandleMessage(TWindowMessage& Message);

  std::vector<std::unique_ptr<TDirectClient>> Clients;
  std::vector<TDirectPeer> PeerList;
  /// Closed connections waiting for their handlers to return.
  std::vector<std::unique_ptr<TDirectClient>> Closed;
  TListenSock Listener;
  TWindowHandle WindowHandle = NoWindow;
  bool BurialPosted = false;
  TLifeGuard Life;
};

}  // namespace icq
