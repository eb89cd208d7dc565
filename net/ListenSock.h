// The listening TCP socket: accepts connections on every local IPv4 address.
#pragma once

#include "net/ClSock.h"
#include "net/LifeGuard.h"
#include "net/NotifyTypes.h"

#include <cstdint>
#include <functional>

namespace icq {

/// A TCP socket listening on `Port` of every local IPv4 address, driven by notifications
/// on the event loop. Each waiting connection is accepted and handed to `OnAccept`.
///
/// `OnAccept` fires from the event loop, never from inside `Listen`. Its handler owns the
/// accepted descriptor (non-blocking; give it to `TClSock::Adopt` or close it); when the
/// event is not set the connection is closed at once. The handler may call `Close` and may
/// destroy the socket.
class TListenSock {
 public:
  /// Socket is the accepted connection's descriptor, now the handler's.
  using TAcceptEvent = std::function<void(TListenSock* Sender, int Socket)>;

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

  /// Starts listening (after closing a socket already listening). False when the socket
  /// could not be made, bound or watched; `LastSystemError` says why.
  bool Listen();
  /// Stops listening; connections already accepted are not touched.
  void Close();
  bool Listening() const { return SocketHandle != INVALID_SOCKET; }
  /// The errno of the last failure of `Listen` or of an accept.
  int LastSystemError() const { return SystemError; }

 private:
  void HandleMessage(TWindowMessage& Message);
  /// Accepts every waiting connection.
  void AcceptWaiting();

  int SystemError = 0;
  TLifeGuard Life;
};

}  // namespace icq
