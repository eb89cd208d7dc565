// The connection socket the rest of the library uses: a client socket plus the optional
// SOCKS4 or SOCKS5 negotiation run before the connection is reported open.
#pragma once

#include "net/ClSock.h"
#include "net/LifeGuard.h"
#include "net/ProxySettings.h"
#include "net/SocksNegotiation.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace icq {

/// A TCP connection to `Host`:`Port`, made directly or through a SOCKS4 or SOCKS5 proxy.
///
/// Set the settings and hook the events, then call `Connect`; send nothing before
/// `OnConnect`. The outcome is `OnConnect`, or `OnError` followed by `OnConnectError`.
/// An open connection ends with `OnDisconnect` (after `OnError` when a read or a send
/// failed). `OnDisconnect` may come without any `OnConnect` before it: the proxy or the
/// peer closed the connection during the connect or the negotiation.
///
/// The socket sets `ProxyType` back to 0 once a negotiation is over (a complete SOCKS4
/// reply, or a SOCKS5 grant), so set every setting again before each `Connect`. When the
/// destination was resolved locally (`ProxyResolve` false), `Host` holds the dotted
/// address afterwards. With a `ProxyType` of 3 or more the socket connects directly to
/// `Host`:`Port` and never raises `OnConnect`; received bytes still reach `DataReceived`.
///
/// Everything runs on the event loop's thread; events are raised synchronously, and
/// handlers may call `Send`, `Disconnect` and `Connect` from inside any event.
/// The socket may be destroyed from inside any of its events: it touches nothing of
/// itself afterwards. Destroying it closes any held connection without an event.
class TProxySock : public TProxySettings {
 public:
  using TNotifyEvent = std::function<void(TProxySock* Sender)>;
  /// Buffer is valid only during the call; Incoming is false for data handed to `Send`.
  using TPacketLogEvent =
      std::function<void(TProxySock* Sender, const std::uint8_t* Buffer, std::uint32_t Len, bool Incoming)>;
  using TErrorEvent = std::function<void(TProxySock* Sender, std::uint8_t Kind, const std::string& Message)>;
  /// Buffer is valid only during the call; Len is at least 1; Socket is the descriptor.
  using TReceiveEvent =
      std::function<void(TProxySock* Sender, int Socket, const std::uint8_t* Buffer, std::uint32_t Len)>;

  TProxySock();
  virtual ~TProxySock();
  TProxySock(const TProxySock&) = delete;
  TProxySock& operator=(const TProxySock&) = delete;

  /// The inner socket, owned. Its events belong to this object: do not hook or replace them.
  std::unique_ptr<TClSock> ClientSocket;
  /// Destination host name or dotted IPv4 address, and port.
  std::string Host;
  std::uint16_t Port = 0;
  // The proxy settings (`ProxyType`, `ProxyHost`, `ProxyPort`, `ProxyAuth`, `ProxyUser`,
  // `ProxyPassword`, `ProxyResolve`) come from `TProxySettings`. A resolving proxy is sent
  // the destination's name: SOCKS5 as a name (at most 249 bytes), SOCKS4 the SOCKS4A way
  // (at most 255 bytes; a dotted address goes out as an address).

  /// The connection was not made: a lookup or the TCP connect failed, the proxy refused,
  /// or a setting is too long for the proxy request. Comes after `OnError`.
  TNotifyEvent OnConnectError;
  /// A held connection has been closed: by the peer or the proxy, after a failed read or
  /// send, by `Disconnect`, or by a `Connect` with a proxy kind.
  TNotifyEvent OnDisconnect;
  /// Every `Send` of the open connection, before the bytes are queued (Incoming false);
  /// the proxy requests are not reported.
  TPacketLogEvent OnPacketLog;
  /// Every failure, before the `OnConnectError` or `OnDisconnect` that belongs to it:
  /// kind 0 from the inner socket, kind 3 from the proxy negotiation.
  TErrorEvent OnError;
  /// Bytes of the open connection, from the default `DataReceived`.
  TReceiveEvent OnReceive;
  /// The connection to the destination is open (after the proxy's grant).
  TNotifyEvent OnConnect;

  /// The bytes of the open connection (Len at least 1). The default raises `OnReceive`.
  virtual void DataReceived(const std::uint8_t* Buffer, std::uint32_t Len);
  /// Starts the connection the settings describe; empties the send queue. With a proxy
  /// kind, a held connection is closed first (with `OnDisconnect`).
  virtual void Connect();
  /// Closes the connection; `OnDisconnect` if one was held. A host-name lookup still
  /// running is abandoned: its answer is dropped and no connection follows.
  void Disconnect();
  /// Queues at most the first 8192 bytes and writes them as the network takes them.
  void Send(const void* Buffer, std::uint32_t Len);
  /// A socket is held: from the start of the TCP connect on, also while negotiating.
  bool Connected() const;
  /// The errno of the failure last reported through `OnError` (readable inside the event
  /// and afterwards); 0 when it had no system cause (a proxy refusal, a failed lookup).
  int LastSystemError() const { return SystemError; }
  /// The negotiation with the proxy, for reading its progress.
  const TSocksNegotiation& Negotiation() const { return Socks; }

 private:
  void HookSend();
  void UnhookSend();
  void HandleReceive(const std::uint8_t* Buffer, std::uint32_t Len);
  void HandleConnect();
  void HandleResolved(const std::string& Address);
  /// Feeds a chunk of the proxy's replies to the negotiation and acts on them.
  void Negotiate(const std::uint8_t* Buffer, std::uint32_t Len);
  /// Acts on what the negotiation asked; false when nothing more of the chunk may be
  /// handled (the negotiation ended, or the connection or the socket is gone).
  bool Act(TSocksNegotiation::TResult Result, const std::uint8_t* Rest, std::uint32_t RestLen);
  /// Raises `OnConnect`, then passes the bytes after the reply on, unless the handler
  /// destroyed the socket or ended or restarted the connection.
  void Granted(const std::uint8_t* Rest, std::uint32_t RestLen);
  /// `OnError`(3, Message), then `OnConnectError`.
  void Refuse(const std::string& Message);
  /// Sends a negotiation request; false when the socket was destroyed or the connection
  /// ended or was restarted while sending.
  bool SendRequest(const std::string& Request);
  /// The connection that was current when Watch was taken is still the current one.
  bool StillCurrent(const TLifeGuard::TWatch& Watch) const;

  TSocksNegotiation Socks;
  int SystemError = 0;
  /// Expires when the socket is destroyed.
  TLifeGuard Life;
  /// Follows the current connection: renewed by every `Connect`, so that code that raised
  /// an event can tell whether the handler started another connection.
  TLifeGuard Attempt;
};

/// The class the library instantiates and derives from (the server connection, each
/// direct connection). It adds nothing to `TProxySock`.
class TMySock : public TProxySock {
 public:
  using TProxySock::TProxySock;
};

}  // namespace icq
