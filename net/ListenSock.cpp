// The listening TCP socket and its accept loop.
#include "net/ListenSock.h"
#include "net/detail/FireEvent.h"
#include "net/detail/Runtime.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace icq {

namespace {

constexpr int Backlog = 16;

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

void TListenSock::HandleMessage(TWindowMessage& Message) {
  if (Message.Msg != SocketNotifyMessage || static_cast<int>(Message.WParam) != SocketHandle ||
      LoWord(Message.LParam) != FD_ACCEPT) {
    Message.Result = DefWindowProc(WindowHandle, Message.Msg, Message.WParam, Message.LParam);
    return;
  }
  AcceptWaiting();
}

void TListenSock::AcceptWaiting() {
  while (SocketHandle != INVALID_SOCKET) {
    const int Accepted = SocketAccept(SocketHandle);
    if (Accepted < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      // EAGAIN: nothing more waits. Anything else (EMFILE...) is kept for the owner; the
      // notification is armed again and the connection waits in the backlog.
      if (errno != EAGAIN && errno != EWOULDBLOCK) SystemError = errno;
      return;
    }
    if (!OnAccept) {
      ::close(Accepted);
      continue;
    }
    if (!detail::Fire(Life, OnAccept, this, Accepted)) return;
  }
}

}  // namespace icq
