// The listening TCP socket and its accept loop.
#include "net/ListenSock.h"
#include "net/detail/FireEvent.h"
#include "net/detail/Runtime.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace icq {

namespace {

constexpr int Backlog = 16;
/// The timer that ends a pause.
constexpr std::uint32_t RetryTimer = 1;

/// accept() failures that a freed descriptor or some memory cures, not the next wake-up.
bool ShortOfResources(int Error) {
  return Error == EMFILE || Error == ENFILE || Error == ENOBUFS || Error == ENOMEM;
}

/// A connection waits in Socket's backlog; poll() needs no descriptor of its own.
bool ConnectionWaits(int Socket) {
  pollfd Poll{Socket, POLLIN, 0};
  int Ready;
  do {
    Ready = ::poll(&Poll, 1, 0);
  } while (Ready < 0 && errno == EINTR);
  return Ready != 0;  // a failed poll() counts as waiting: the retry timer looks again
}

}  // namespace

TListenSock::TListenSock() {
  WindowHandle = CreateNotifyWindow([this](TWindowMessage& Message) { HandleMessage(Message); });
}

TListenSock::~TListenSock() {
  Life.End();
  Close();
  DestroyNotifyWindow(WindowHandle);
}

void TListenSock::Close() {
  if (SocketHandle == INVALID_SOCKET) return;
  KillTimer(WindowHandle, RetryTimer);
  IsPaused = false;
  Reported = false;
  UnwatchSocket(SocketHandle);
  ::close(SocketHandle);
  SocketHandle = INVALID_SOCKET;
}

bool TListenSock::Listen() {
  Close();
  const int Socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (Socket < 0) {
    SystemError = errno;
    return false;
  }
  const int Reuse = 1;
  ::setsockopt(Socket, SOL_SOCKET, SO_REUSEADDR, &Reuse, sizeof Reuse);
  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_port = htons(Port);
  Address.sin_addr.s_addr = htonl(INADDR_ANY);
  socklen_t Size = sizeof Address;
  int Error = 0;
  if (::bind(Socket, reinterpret_cast<const sockaddr*>(&Address), sizeof Address) != 0 ||
      ::listen(Socket, Backlog) != 0 ||
      ::getsockname(Socket, reinterpret_cast<sockaddr*>(&Address), &Size) != 0) {
    Error = errno;
  }
  if (Error == 0) Error = WatchListeningSocket(WindowHandle, Socket);
  if (Error != 0) {
    UnwatchSocket(Socket);
    ::close(Socket);
    SystemError = Error;
    return false;
  }
  SocketHandle = Socket;
  Port = ntohs(Address.sin_port);
  return true;
}

void TListenSock::Resume() {
  if (!IsPaused) return;
  IsPaused = false;
  KillTimer(WindowHandle, RetryTimer);
  HoldAccepting(SocketHandle, false);
}

void TListenSock::Pause(int Error) {
  SystemError = Error;
  IsPaused = true;
  HoldAccepting(SocketHandle, true);
  SetTimer(WindowHandle, RetryTimer, RetryDelay > 0 ? RetryDelay : 1);
  if (Reported) return;
  Reported = true;
  detail::FireEvent(OnAcceptPaused, this, Error);
}

void TListenSock::HandleMessage(TWindowMessage& Message) {
  if (Message.Msg == WM_TIMER && Message.WParam == RetryTimer) {
    Resume();
    return;
  }
  if (Message.Msg != SocketNotifyMessage || static_cast<int>(Message.WParam) != SocketHandle ||
      LoWord(Message.LParam) != FD_ACCEPT) {
    Message.Result = DefWindowProc(WindowHandle, Message.Msg, Message.WParam, Message.LParam);
    return;
  }
  if (!IsPaused) AcceptWaiting();
}

void TListenSock::AcceptWaiting() {
  while (SocketHandle != INVALID_SOCKET) {
    const int Accepted = SocketAccept(SocketHandle);
    if (Accepted < 0) {
      const int Error = errno;
      if (Error == EINTR || Error == ECONNABORTED) continue;
      if (ShortOfResources(Error)) {
        // accept() runs short before it looks at the backlog: pause only when a peer
        // really waits (it stays in the backlog until a descriptor is freed); otherwise
        // the notification is armed again as for EAGAIN.
        if (ConnectionWaits(SocketHandle)) Pause(Error);
        return;
      }
      // EAGAIN: nothing more waits. Anything else is kept for the owner; the notification
      // is armed again and the next wake-up tries again.
      if (Error != EAGAIN && Error != EWOULDBLOCK) SystemError = Error;
      return;
    }
    Reported = false;
    if (!OnAccept) {
      ::close(Accepted);
      continue;
    }
    if (!detail::Fire(Life, OnAccept, this, Accepted)) return;
  }
}

}  // namespace icq
