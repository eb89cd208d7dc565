// The asynchronous TCP client socket, driven by notifications on the event loop.
#pragma once

#include "net/LifeGuard.h"
#include "net/NetBuffer.h"
#include "net/NotifyTypes.h"

#include <cstdint>
#include <functional>
#include <string>

namespace icq {

/// The socket handle meaning "no socket".
inline constexpr int INVALID_SOCKET = -1;

/// Most bytes one read notification hands on: a socket that has more waiting is read
/// again on a later turn of the event loop, after the other sockets that are ready.
inline constexpr std::uint32_t ReceiveBudget = 256 * 1024;

/// Most bytes one write takes from the send queue, across blocks.
inline constexpr std::uint32_t SendBatch = 64 * 1024;

/// Error kind of every failure this class reports.
inline constexpr std::uint8_t ClientSocketErrorKind = 0;

/// A TCP client socket: resolves a name or takes a dotted IPv4 address, connects without
/// blocking, reports bytes, closing and failures through events, and sends through a
/// queue drained whenever the network has room. Also resolves a name without connecting.
///
/// Set `Host` and `Port`, hook the events, call `Connect`. Every event fires on the event
/// loop's thread, from a notification or from inside the operation that caused it
/// (`Connect` with a dotted address, `Resolve`, `Send`, `Disconnect`). Handlers may call
/// `Send`, `Disconnect`, `Connect` and `Resolve` re-entrantly, and may destroy the socket
/// from inside any event: after firing one, the socket touches nothing of itself if it has
/// been destroyed. Failures are `OnError` (kind 0, an English message) followed by
/// `OnConnectError`, `OnResolveError` or `OnDisconnect`; `LastSystemError` keeps the
/// operating system's error code behind the message.
class TClSock {
 public:
  using TNotifyEvent = std::function<void(TClSock* Sender)>;
  /// Buffer is valid only during the call; Socket is the descriptor the bytes came from.
  using TReceiveEvent = std::function<void(TClSock* Sender, int Socket, const std::uint8_t* Buffer, std::uint32_t Len)>;
  /// Buffer is valid only during the call.
  using TSendEvent = std::function<void(TClSock* Sender, const std::uint8_t* Buffer, std::uint32_t Len)>;
  /// Address is dotted IPv4 text.
  using TResolvedEvent = std::function<void(TClSock* Sender, const std::string& Address)>;
  using TErrorEvent = std::function<void(TClSock* Sender, std::uint8_t Kind, const std::string& Message)>;

  /// Idle: no socket, an empty queue, no event set.
  TClSock();
  /// Closes any socket without an event; a running lookup or connect is abandoned and
  /// reports nothing.
  ~TClSock();
  TClSock(const TClSock&) = delete;
  TClSock& operator=(const TClSock&) = delete;

  TWindowHandle WindowHandle = NoWindow;
  /// Host name or dotted IPv4 address of the endpoint.
  std::string Host;
  /// TCP port, host byte order.
  std::uint16_t Port = 0;
  /// The current socket, `INVALID_SOCKET` when none is held.
  int SocketHandle = INVALID_SOCKET;

  /// Bytes have arrived (up to 64 KiB per call). One notification reads until the
  /// socket is empty or `ReceiveBudget` is spent, firing once per read.
  TReceiveEvent OnReceive;
  /// A socket that was held has been closed (by the peer, a failed read or send, or
  /// `Disconnect`).
  TNotifyEvent OnDisconnect;
  /// The connection is established.
  TNotifyEvent OnConnect;
  /// The connection attempt failed (lookup, connect() or the connect's completion).
  TNotifyEvent OnConnectError;
  /// Bytes have been handed to `Send`, before they are queued.
  TSendEvent OnSend;

  /// The addresses of the last lookup.
  THostEntry HostEntry;
  /// The running lookup only reports the address.
  bool ResolveOnly = false;
  /// A resolve-only lookup has finished.
  TResolvedEvent OnResolved;
  /// A resolve-only lookup failed to start or failed.
  TNotifyEvent OnResolveError;
  /// A failure, kind 0, with its English message.
  TErrorEvent OnError;

  /// The network has reported room since the last send() that would have blocked.
  bool CanWrite = false;
  /// The bytes not yet sent. Kept when a connection ends; emptied by `Connect(true)` and
  /// `Resolve`.
  TNetBuffer SendQueue;
  /// A flush has found nothing left to send.
  TNotifyEvent OnQueueEmpty;

  /// Starts a connection to Host:Port. A dotted address connects at once (failures are
  /// raised before this returns) and closes a held socket without `OnDisconnect`; a name
  /// is looked up first, and a held socket stays open until the lookup completes.
  /// A lookup still running from an earlier call is abandoned.
  void Connect(bool ClearQueue);
  /// Takes over Socket, a connection that a listening socket has accepted (closing a held
  /// socket without an event first): no `OnConnect` follows, bytes arrive through
  /// `OnReceive` and `Send` works at once. False when it cannot be watched: the socket is
  /// then closed and `LastSystemError` says why.
  bool Adopt(int Socket);
  /// Resolves Host without connecting: `OnResolved` (at once for a dotted address) or
  /// `OnError` then `OnResolveError`. Empties the queue.
  void Resolve();
  /// Closes the socket; `OnDisconnect` if one was held. A lookup still running (from
  /// `Connect` or `Resolve`) is abandoned: its answer is dropped and nothing follows it.
  void Disconnect();
  /// `OnSend`, then queues at most the first 8192 bytes and writes what the network takes
  /// (bytes that the network takes at once, with nothing queued before them, are written
  /// straight from Buffer; only what it leaves is queued).
  void Send(const void* Buffer, std::uint32_t Len);
  /// A socket is held (from the start of the TCP connect on).
  bool Connected() const { return SocketHandle != INVALID_SOCKET; }
  /// The errno of the failure last reported through `OnError` (readable inside the event
  /// and afterwards): ECONNREFUSED behind "Cannot connect: no rote to host.", EMFILE behind
  /// a socket that could not be made... 0 when the failure had no system cause (a lookup).
  int LastSystemError() const { return SystemError; }

  /// True when Text parses as a dotted IPv4 address (inet_addr); "255.255.255.255" is a name.
  static bool IsNumericAddress(const std::string& Text);

 private:
  void ConnectTo(std::uint32_t Address);
  /// Drops the socket and reports a failed connect with its system error.
  void FailConnect(const char* Message, int Error);
  void DropSocket();
  /// Closes the socket (`OnDisconnect` if one was held); a running lookup goes on.
  void CloseSocket();
  void Flush();
  /// After a write that failed (errno): waits for room, or reports the failure and
  /// closes the socket.
  void SendFailed();
  std::uint32_t FirstAddress() const;
  void HandleMessage(TWindowMessage& Message);
  void HandleSocketEvent(const TWindowMessage& Message);
  void HandleLookupDone(const TWindowMessage& Message);
  /// Reports a failure with its system error (0 for none) and whether the socket still
  /// exists afterwards.
  bool RaiseError(const char* Message, int Error);
  /// Abandons the running lookup, if any.
  void AbandonLookup();

  std::uint32_t LookupTask = 0;
  /// Counts the sockets made: tells a read loop that its socket was replaced by a handler.
  std::uint32_t SocketSerial = 0;
  int SystemError = 0;
  /// Expires when the socket is destroyed: tells code that fired an event whether it may go on.
  TLifeGuard Life;
};

/// The machine's own IPv4 address (the last one it has), network byte order; all ones
/// when it has none.
std::uint32_t LocalAddress();

}  // namespace icq
