// The connection socket the rest of the library uses: a client socket plus the optional
// SOCKS4 or SOCKS5 negotiation run before the connection is reported open.
#pragma once

#include "net/ClSock.h"
#include "net/ProxySettings.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace icq {

/// Error kind of a proxy refusal (and of settings a proxy request cannot carry).
inline constexpr std::uint8_t ProxyErrorKind = 3;

/// Size of `TProxySock::Reply`.
inline constexpr std::uint16_t ProxyReplyCapacity = 8192;

/// Longest settings the proxy requests can carry; longer ones are refused at `Connect`.
inline constexpr std::size_t MaxSocks4UserId = 247;
inline constexpr std::size_t MaxSocks5Credential = 255;
inline constexpr std::size_t MaxSocks5HostName = 249;
inline constexpr std::size_t MaxSocks4HostName = 255;
/// The address a SOCKS4A request carries when the proxy is to resolve the name (0.0.0.1).
inline constexpr std::uint32_t Socks4aNameAddress = 1;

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
class TProxySock {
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

  /// The proxy's reply while it is collected; the SOCKS5 authentication request is built here.
  std::uint8_t Reply[ProxyReplyCapacity] = {};
  /// Reply bytes collected so far.
  std::uint16_t ReplyLen = 0;
  /// The inner socket, owned. Its events belong to this object: do not hook or replace them.
  std::unique_ptr<TClSock> ClientSocket;
  /// 0 no proxy, 1 SOCKS4, 2 SOCKS5 (see the class comment for 3 and more).
  std::uint8_t ProxyType = ProxyNone;
  /// Proxy host name or dotted address, and port.
  std::string ProxyHost;
  std::uint16_t ProxyPort = 0;
  /// Authenticate: SOCKS4 sends `ProxyUser` as its user id; SOCKS5 offers user name and
  /// password (RFC 1929). At most 247 bytes of user id, 255 of user name and of password.
  bool ProxyAuth = false;
  std::string ProxyPassword;
  std::string ProxyUser;
  /// Destination host name or dotted IPv4 address, and port.
  std::string Host;
  std::uint16_t Port = 0;
  /// The proxy resolves the destination name: SOCKS5 sends the name (at most 249 bytes),
  /// SOCKS4 sends it the SOCKS4A way (at most 255 bytes; a dotted address goes out as an
  /// address). When false the name is resolved here first.
  bool ProxyResolve = false;
  /// SOCKS5 progress: 0 waiting for the method reply, 1 for the authentication reply,
  /// 2 for the connect reply.
  std::uint16_t Socks5Step = 0;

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
  /// Closes the connection; `OnDisconnect` if one was held. A running lookup goes on.
  void Disconnect();
  /// Queues at most the first 8192 bytes and writes them as the network takes them.
  void Send(const void* Buffer, std::uint32_t Len);
  /// A socket is held: from the start of the TCP connect on, also while negotiating.
  bool Connected() const;

 private:
  void HookSend();
  void UnhookSend();
  void HandleReceive(const std::uint8_t* Buffer, std::uint32_t Len);
  void HandleConnect();
  void HandleResolved(const std::string& Address);
  void CollectSocks4(const std::uint8_t* Buffer, std::uint32_t Len);
  void RunSocks5(const std::uint8_t* Buffer, std::uint32_t Len);
  /// Raises `OnConnect`, then passes the bytes after the reply on, unless the handler
  /// destroyed the socket or ended or restarted the connection.
  void Granted(const std::uint8_t* Rest, std::uint32_t RestLen);
  /// `OnError`(3, Message), then `OnConnectError`.
  void Refuse(const std::string& Message);
  /// The same during a negotiation; what the proxy sends afterwards is dropped.
  void RefuseNegotiation(const std::string& Message);
  /// Sends a negotiation request; false when the socket was destroyed or the connection
  /// ended while sending.
  bool SendRequest(const void* Buffer, std::uint32_t Len);
  bool SendSocks4Request();
  bool SendSocks5Auth();
  bool SendSocks5Connect();
  /// The message for a setting the current proxy request cannot carry, or empty.
  std::string SettingsProblem(bool Socks5Auth) const;

  /// Counts connections started and ended, so that code that raised an event can tell
  /// whether the connection it was working on is still the current one.
  std::uint32_t Session = 0;
  std::uint32_t Starts = 0;
  /// The negotiation was refused while the proxy kind is still set: what the proxy still
  /// sends is dropped.
  bool Refused = false;
  /// Expires when the socket is destroyed.
  std::shared_ptr<char> Life = std::make_shared<char>();
};

/// The class the library instantiates and derives from (the server connection, each
/// direct connection). It adds nothing to `TProxySock`.
class TMySock : public TProxySock {
 public:
  using TProxySock::TProxySock;
};

}  // namespace icq
