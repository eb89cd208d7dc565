// The listening TCP socket: accepts connections on every local IPv4 address.
#pragma once

#include "net/ClSock.h"
#include "net/LifeGuard.h"
#include "net/NotifyTypes.h"

#include <cstdint>
#include <functional>

namespace icq {

/// Milliseconds a listening socket short of descriptors waits before it tries again.
inline constexpr std::uint32_t DefaultAcceptRetryDelay = 250;

/// A TCP socket listening on `Port` of every local IPv4 address, driven by notifications
/// on the event loop. Each waiting connection is accepted and handed to `OnAccept`.
///
/// `OnAccept` fires from the event loop, never from inside `Listen`. Its handler owns the
/// accepted descriptor (non-blocking; give it to `TClSock::Adopt` or close it); when the
/// event is not set the connection is closed at once. The handler may call `Close` and may
/// destroy the socket.
///
/// When accept() fails for want of descriptors or memory (EMFILE, ENFILE, ENOBUFS, ENOMEM)
/// the socket pauses instead of waking up again and again for the connection it cannot
/// take: it stays open and listening (peers wait in the backlog), stops watching for
/// connections, fires `OnAcceptPaused` once, and tries again after `RetryDelay` or at
/// `Resume` (the owner's hint that a descriptor has been freed), whichever comes first.
class TListenSock {
 public:
  /// Socket is the accepted connection's descriptor, now the handler's.
  using TAcceptEvent = std::function<void(TListenSock* Sender, int Socket)>;
  /// Error is the errno value that stopped accepting.
  using TAcceptPausedEvent = std::function<void(TListenSock* Sender, int Error)>;

  TListenSock();
  /// Stops listening.
  ~TListenSock();
  TListenSock(const TListenSock&) = delete;
  TListenSock& operator=(const TListenSock&) = delete;

  TWindowHandle WindowHandle = NoWindow;
  /// Port to listen on, host order; 0 lets `Listen` choose a free one and store it here.
  std::uint16_t Port = 0;
  /// The listening socket, `INVALID_SOCKET` when not listening.
  int SocketHandle = INVALID_SOCKET;
  /// A connection has been accepted.
  TAcceptEvent OnAccept;
  /// Accepting has paused for want of descriptors or memory. Fires once for a shortage:
  /// not again before a connection has been accepted. The handler may call `Close` and
  /// may destroy the socket.
  TAcceptPausedEvent OnAcceptPaused;
  /// Milliseconds between tries to accept while paused (at least 1).
  std::uint32_t RetryDelay = DefaultAcceptRetryDelay;

  /// Starts listening (after closing a socket already listening). False when the socket
  /// could not be made, bound or watched; `LastSystemError` says why.
  bool Listen();
  /// Stops listening; connections already accepted are not touched.
  void Close();
  bool Listening() const { return SocketHandle != INVALID_SOCKET; }
  /// While paused, watches for connections again at once (a descriptor may have been
  /// freed); a waiting connection is then accepted from the event loop. Nothing otherwise.
  void Resume();
  /// Accepting has paused for want of descriptors or memory.
  bool Paused() const { return IsPaused; }
  /// The errno of the last failure of `Listen` or of an accept.
  int LastSystemError() const { return SystemError; }

 private:
  void HandleMessage(TWindowMessage& Message);
  /// Accepts every waiting connection.
  void AcceptWaiting();
  /// Stops watching after accept() failed with Error for want of resources. Fires
  /// `OnAcceptPaused` last: the caller touches nothing afterwards.
  void Pause(int Error);

  int SystemError = 0;
  bool IsPaused = false;
  /// A shortage has been reported and no connection accepted since.
  bool Reported = false;
  TLifeGuard Life;
};

}  // namespace icq
