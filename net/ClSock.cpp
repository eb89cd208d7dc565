// The asynchronous TCP client socket and the machine's own address.
#include "net/ClSock.h"
#include "net/detail/FireEvent.h"
#include "net/detail/Runtime.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace icq {

using detail::Fire;
using detail::FireEvent;

namespace {

constexpr std::uint32_t ReadChunk = 64 * 1024;
constexpr std::uint32_t NoAddress = 0xFFFFFFFF;

bool WouldBlock(int Error) { return Error == EAGAIN || Error == EWOULDBLOCK; }

}  // namespace

TClSock::TClSock() {
  WindowHandle = CreateNotifyWindow([this](TWindowMessage& Message) { HandleMessage(Message); });
}

TClSock::~TClSock() {
  Life.End();
  DropSocket();
  DestroyNotifyWindow(WindowHandle);
}

bool TClSock::IsNumericAddress(const std::string& Text) {
  if (Text.find('\0') != std::string::npos) return false;
  return ::inet_addr(Text.c_str()) != INADDR_NONE;
}

std::uint32_t TClSock::FirstAddress() const {
  return HostEntry.Addresses.empty() ? NoAddress : HostEntry.Addresses.front();
}

bool TClSock::RaiseError(const char* Message, int Error) {
  SystemError = Error;
  return Fire(Life, OnError, this, ClientSocketErrorKind, std::string(Message));
}

void TClSock::DropSocket() {
  if (SocketHandle == INVALID_SOCKET) return;
  UnwatchSocket(SocketHandle);
  ::close(SocketHandle);
  SocketHandle = INVALID_SOCKET;
}

void TClSock::AbandonLookup() {
  CancelAsyncRequest(WindowHandle);
  LookupTask = 0;
}

void TClSock::CloseSocket() {
  const bool Held = SocketHandle != INVALID_SOCKET;
  DropSocket();
  if (Held) FireEvent(OnDisconnect, this);
}

void TClSock::Disconnect() {
  AbandonLookup();
  CloseSocket();
}

void TClSock::Connect(bool ClearQueue) {
  ResolveOnly = false;
  AbandonLookup();
  if (ClearQueue) SendQueue.Clear();
  if (IsNumericAddress(Host)) {
    ConnectTo(::inet_addr(Host.c_str()));
    return;
  }
  LookupTask = AsyncGetHostByName(WindowHandle, Host, HostEntry);
  if (LookupTask == 0) {
    DropSocket();
    if (!RaiseError("Cannot init async. resolving", 0)) return;
    FireEvent(OnConnectError, this);
  }
}

bool TClSock::Adopt(int Socket) {
  AbandonLookup();
  DropSocket();
  CanWrite = false;
  SocketHandle = Socket;
  const int NoDelay = 1;
  int Error = 0;
  if (::setsockopt(SocketHandle, IPPROTO_TCP, TCP_NODELAY, &NoDelay, sizeof NoDelay) != 0) Error = errno;
  if (Error == 0) Error = WatchAcceptedSocket(WindowHandle, SocketHandle);
  if (Error == 0) return true;
  DropSocket();
  SystemError = Error;
  return false;
}

void TClSock::Resolve() {
  AbandonLookup();
  SendQueue.Clear();
  if (IsNumericAddress(Host)) {
    ResolveOnly = false;
    FireEvent(OnResolved, this, std::string(Host));  // a copy: the handler may change Host
    return;
  }
  ResolveOnly = true;
  LookupTask = AsyncGetHostByName(WindowHandle, Host, HostEntry);
  if (LookupTask == 0) {
    DropSocket();
    if (!RaiseError("Cannot init async. resolving", 0)) return;
    FireEvent(OnResolveError, this);
  }
}

void TClSock::ConnectTo(std::uint32_t Address) {
  DropSocket();
  // A new socket has had no room reported yet: bytes sent before the connection is made
  // wait in the queue for its first FD_WRITE.
  CanWrite = false;
  const int Socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (Socket < 0) {
    FailConnect("connect() returned SOCKET_ERROR", errno);
    return;
  }
  SocketHandle = Socket;
  ++SocketSerial;
  // Every Send is a whole frame or request: it goes out at once, without waiting to be
  // coalesced with bytes that may never come (the peer's answer depends on it).
  const int NoDelay = 1;
  int Error = 0;
  if (::setsockopt(SocketHandle, IPPROTO_TCP, TCP_NODELAY, &NoDelay, sizeof NoDelay) != 0) Error = errno;
  if (Error == 0) Error = WatchSocket(WindowHandle, SocketHandle);
  if (Error != 0) {
    FailConnect("connect() returned SOCKET_ERROR", Error);
    return;
  }
  sockaddr_in Peer{};
  Peer.sin_family = AF_INET;
  Peer.sin_port = htons(Port);
  Peer.sin_addr.s_addr = Address;
  if (::connect(SocketHandle, reinterpret_cast<const sockaddr*>(&Peer), sizeof(Peer)) == 0) return;
  if (errno == EINPROGRESS || WouldBlock(errno)) return;
  FailConnect("connect() returned SOCKET_ERROR", errno);
}

void TClSock::FailConnect(const char* Message, int Error) {
  DropSocket();
  if (!RaiseError(Message, Error)) return;
  FireEvent(OnConnectError, this);
}

void TClSock::Send(const void* Buffer, std::uint32_t Len) {
  if (!Fire(Life, OnSend, this, static_cast<const std::uint8_t*>(Buffer), Len)) return;
  Len = std::min(Len, NetBlockSize);
  if (Len == 0 || !SendQueue.Empty() || !CanWrite || SocketHandle == INVALID_SOCKET) {
    SendQueue.Append(Buffer, Len);
    Flush();
    return;
  }
  // Nothing waits before these bytes: write them from the caller's buffer, and queue
  // only what the network leaves.
  long Taken;
  do {
    Taken = SocketSend(SocketHandle, Buffer, Len);
  } while (Taken < 0 && errno == EINTR);
  if (Taken == static_cast<long>(Len)) {
    FireEvent(OnQueueEmpty, this);
    return;
  }
  const int Error = errno;
  SendQueue.Append(Buffer, Len);
  if (Taken < 0) {
    errno = Error;
    SendFailed();
    return;
  }
  SendQueue.Consume(static_cast<std::size_t>(Taken));
  Flush();
}

void TClSock::SendFailed() {
  if (WouldBlock(errno)) {
    CanWrite = false;
    return;
  }
  if (!RaiseError("Could not send data", errno)) return;
  CloseSocket();
}

void TClSock::Flush() {
  if (!CanWrite || SocketHandle == INVALID_SOCKET) return;
  constexpr std::size_t MaxPieces = 64;
  TNetPiece Pieces[MaxPieces];
  iovec Vector[MaxPieces];
  for (;;) {
    const std::size_t Count = SendQueue.Pieces(Pieces, MaxPieces, SendBatch);
    if (Count == 0) {
      FireEvent(OnQueueEmpty, this);
      return;
    }
    for (std::size_t I = 0; I < Count; ++I)
      Vector[I] = iovec{const_cast<std::uint8_t*>(Pieces[I].Data), Pieces[I].Len};
    const long Taken = SocketSendPieces(SocketHandle, Vector, Count);
    if (Taken < 0) {
      if (errno == EINTR) continue;
      SendFailed();
      return;
    }
    SendQueue.Consume(static_cast<std::size_t>(Taken));
  }
}

void TClSock::HandleMessage(TWindowMessage& Message) {
  switch (Message.Msg) {
    case SocketNotifyMessage:
      HandleSocketEvent(Message);
      break;
    case LookupDoneMessage:
      HandleLookupDone(Message);
      break;
    default:
      Message.Result = DefWindowProc(WindowHandle, Message.Msg, Message.WParam, Message.LParam);
      break;
  }
}

void TClSock::HandleSocketEvent(const TWindowMessage& Message) {
  const int Socket = static_cast<int>(Message.WParam);
  if (Socket != SocketHandle) return;  // left over from a socket closed since
  switch (LoWord(Message.LParam)) {
    case FD_READ: {
      // Reads until the socket is empty (a read short of the area) or the budget is
      // spent; the notification re-armed by each read brings the rest on a later turn.
      std::uint8_t Area[ReadChunk];
      const std::uint32_t Serial = SocketSerial;
      std::uint32_t Delivered = 0;
      for (;;) {
        const long Count = SocketRecv(Socket, Area, sizeof(Area));
        // A close, or a failure after some bytes: its notification follows. (A read
        // notification can find only the close when a handler ran the event loop and a
        // later read took what it was for.)
        if (Count == 0 || (Count < 0 && Delivered > 0)) return;
        if (Count < 0) {
          if (WouldBlock(errno) || errno == EINTR) return;  // nothing to read after all
          if (!RaiseError("Received some data, but recv() returned 0", errno)) return;
          CloseSocket();
          return;
        }
        if (!Fire(Life, OnReceive, this, Socket, Area, static_cast<std::uint32_t>(Count))) return;
        Delivered += static_cast<std::uint32_t>(Count);
        if (static_cast<std::uint32_t>(Count) < ReadChunk || Delivered >= ReceiveBudget) return;
        if (Socket != SocketHandle || Serial != SocketSerial) return;  // closed or replaced by a handler
      }
    }
    case FD_CLOSE:
      // The lookup of a newer Connect, if one runs, goes on.
      CloseSocket();
      break;
    case FD_CONNECT:
      if (HiWord(Message.LParam) == 0) {
        FireEvent(OnConnect, this);
      } else {
        FailConnect("Cannot connect: no rote to host.", HiWord(Message.LParam));
      }
      break;
    case FD_WRITE:
      CanWrite = true;
      Flush();
      break;
    default:
      break;
  }
}

void TClSock::HandleLookupDone(const TWindowMessage& Message) {
  if (Message.WParam != LookupTask) return;  // abandoned lookup
  LookupTask = 0;
  const bool Failed = HiWord(Message.LParam) != 0;
  if (ResolveOnly && OnResolved) {
    if (Failed) {
      if (!RaiseError("Cannot resolve host", 0)) return;
      FireEvent(OnResolveError, this);
    } else {
      in_addr Address{};
      Address.s_addr = FirstAddress();
      FireEvent(OnResolved, this, std::string(::inet_ntoa(Address)));
    }
    return;
  }
  if (Failed) {
    // The resolver's codes are not errno values: the message says it all.
    FailConnect("Cannot resolve host", 0);
    return;
  }
  ConnectTo(FirstAddress());
}

std::uint32_t LocalAddress() {
  ifaddrs* List = nullptr;
  if (::getifaddrs(&List) != 0) return NoAddress;
  std::uint32_t Result = NoAddress;
  for (const ifaddrs* It = List; It; It = It->ifa_next) {
    if (It->ifa_addr && It->ifa_addr->sa_family == AF_INET)
      Result = reinterpret_cast<const sockaddr_in*>(It->ifa_addr)->sin_addr.s_addr;
  }
  ::freeifaddrs(List);
  return Result;
}

}  // namespace icq
