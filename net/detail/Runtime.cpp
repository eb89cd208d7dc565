// The notification runtime on Qt's event loop: the only file of the library that uses Qt.
#include "net/detail/Runtime.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QHostInfo>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <memory>
#include <sys/socket.h>
#include <unordered_map>
#include <vector>

namespace icq {
namespace {

struct TTimerSlot {
  std::unique_ptr<QTimer> Timer;
  std::uint32_t Generation = 0;  // bumped by every SetTimer/KillTimer: older ticks are dropped
  bool Pending = false;          // a tick is queued
};

struct TSink {
  TMessageHandler Handler;
  std::uint32_t LookupTask = 0;  // the running lookup, 0 for none
  THostEntry* LookupEntry = nullptr;
  std::map<std::uint32_t, TTimerSlot> Timers;
};

enum class TWatchState { Connecting, Open, Closed, Listening };

struct TWatch {
  TWindowHandle Window = NoWindow;
  std::uint32_t Serial = 0;  // tells this watch from an earlier one on a reused descriptor
  TWatchState State = TWatchState::Connecting;
  bool AcceptHeld = false;  // a listening socket whose owner has stopped accepting for now
  std::unique_ptr<QSocketNotifier> Read;
  std::unique_ptr<QSocketNotifier> Write;
  bool Delivering = false;  // FD_READ is in its handler, straight from the notifier
  bool Rearmed = false;     // the handler has read since
};

// Never freed: objects still registered at exit must not be destroyed after the
// application object.
struct TRegistry {
  std::unordered_map<TWindowHandle, std::shared_ptr<TSink>> Sinks;
  std::unordered_map<int, TWatch> Watches;
  TWindowHandle NextWindow = 0;
  std::uint32_t NextSerial = 0;
  std::uint32_t NextTask = 0;
  std::size_t PendingLookups = 0;
  std::uint64_t AcceptCalls = 0;
  bool HoldAnswers = false;
  std::vector<std::function<void()>> HeldAnswers;
  // Messages posted through the application's queue and not run yet, of every sink:
  // a socket's readiness is handed on at once only when none waits, so that it never
  // overtakes a message queued before it.
  std::size_t Queued = 0;
};

TRegistry& Registry() {
  static TRegistry* R = new TRegistry;
  return *R;
}

std::shared_ptr<TSink> FindSink(TWindowHandle Window) {
  auto& Sinks = Registry().Sinks;
  auto It = Sinks.find(Window);
  return It == Sinks.end() ? nullptr : It->second;
}

TWatch* FindWatch(int Socket, std::uint32_t Serial) {
  auto& Watches = Registry().Watches;
  auto It = Watches.find(Socket);
  if (It == Watches.end() || It->second.Serial != Serial) return nullptr;
  return &It->second;
}

// Runs Work from the event loop, after the current handler has returned.
// Without an application object there is no loop, and the work is dropped.
template <typename F>
void Later(F&& Work) {
  QCoreApplication* App = QCoreApplication::instance();
  if (!App) return;
  ++Registry().Queued;
  QMetaObject::invokeMethod(
      App,
      [Work = std::forward<F>(Work)]() mutable {
        --Registry().Queued;
        Work();
      },
      Qt::QueuedConnection);
}

void Deliver(TWindowHandle Window, std::uint32_t Msg, std::uint32_t WParam, std::uint32_t LParam) {
  // The local reference keeps the handler alive while it runs, even if it destroys its sink.
  std::shared_ptr<TSink> Sink = FindSink(Window);
  if (!Sink || !Sink->Handler) return;
  TWindowMessage Message{Msg, WParam, LParam, 0};
  Sink->Handler(Message);
}

void PostSocketEvent(const TWatch& W, int Socket, std::uint16_t Event, int Error) {
  const TWindowHandle Window = W.Window;
  const std::uint32_t Serial = W.Serial;
  const std::uint32_t LParam = MakeLong(Event, static_cast<std::uint16_t>(Error));
  Later([Window, Socket, Serial, LParam] {
    const TWatch* Current = FindWatch(Socket, Serial);
    if (!Current || Current->Window != Window) return;
    Deliver(Window, SocketNotifyMessage, static_cast<std::uint32_t>(Socket), LParam);
  });
}

// Hands a socket event to its sink: at once when called from the socket's notifier
// (the event loop) with nothing of ours queued, else through the queue after what waits.
void SocketEvent(const TWatch& W, int Socket, std::uint16_t Event, int Error) {
  if (Registry().Queued != 0) {
    PostSocketEvent(W, Socket, Event, Error);
    return;
  }
  // The watch may go while the handler runs (it may even destroy the notifier that called
  // here): nothing of it is touched afterwards.
  Deliver(W.Window, SocketNotifyMessage, static_cast<std::uint32_t>(Socket),
          MakeLong(Event, static_cast<std::uint16_t>(Error)));
}

// Readable: a peek tells bytes to read from an orderly close or a failure. FD_READ goes
// to the handler from here when nothing of ours is queued; the notifier then stays on
// through the call if the handler reads (each read re-arms it anyway), which spares the
// event loop a removal and a re-adding of the descriptor per notification.
void OnReadable(int Socket, std::uint32_t Serial) {
  TWatch* W = FindWatch(Socket, Serial);
  if (!W) return;
  if (W->State == TWatchState::Listening) {
    W->Read->setEnabled(false);
    if (W->AcceptHeld) return;
    PostSocketEvent(*W, Socket, FD_ACCEPT, 0);
    return;
  }
  if (W->State != TWatchState::Open) return;
  if (W->Delivering && !W->Rearmed) {
    // An event loop run inside the handler before it has read: wait for its read.
    W->Read->setEnabled(false);
    return;
  }
  char Byte;
  const ssize_t N = ::recv(Socket, &Byte, 1, MSG_PEEK | MSG_DONTWAIT);
  if (N > 0) {
    if (W->Delivering || Registry().Queued != 0) {
      W->Read->setEnabled(false);
      PostSocketEvent(*W, Socket, FD_READ, 0);
      return;
    }
    W->Delivering = true;
    W->Rearmed = false;
    Deliver(W->Window, SocketNotifyMessage, static_cast<std::uint32_t>(Socket), MakeLong(FD_READ, 0));
    // The handler may have dropped the watch, and with it the notifier that called here.
    W = FindWatch(Socket, Serial);
    if (!W) return;
    W->Delivering = false;
    if (!W->Rearmed) W->Read->setEnabled(false);
  } else if (N == 0) {
    W->Read->setEnabled(false);
    W->State = TWatchState::Closed;
    PostSocketEvent(*W, Socket, FD_CLOSE, 0);
  } else if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
    // Nothing after all: the notifier stays on.
  } else {
    const int Error = errno;
    W->Read->setEnabled(false);
    W->State = TWatchState::Closed;
    PostSocketEvent(*W, Socket, FD_CLOSE, Error);
  }
}

void OnWritable(int Socket, std::uint32_t Serial) {
  TWatch* W = FindWatch(Socket, Serial);
  if (!W) return;
  W->Write->setEnabled(false);
  if (W->State == TWatchState::Connecting) {
    int Error = 0;
    socklen_t Size = sizeof(Error);
    if (::getsockopt(Socket, SOL_SOCKET, SO_ERROR, &Error, &Size) != 0) Error = errno;
    if (Error == 0) {
      W->State = TWatchState::Open;
      W->Read->setEnabled(true);
      PostSocketEvent(*W, Socket, FD_CONNECT, 0);
      PostSocketEvent(*W, Socket, FD_WRITE, 0);
    } else {
      W->State = TWatchState::Closed;
      PostSocketEvent(*W, Socket, FD_CONNECT, Error);
    }
  } else if (W->State == TWatchState::Open) {
    SocketEvent(*W, Socket, FD_WRITE, 0);
  }
}

void FinishLookup(TWindowHandle Window, std::uint32_t Task, const QHostInfo& Info) {
  std::shared_ptr<TSink> Sink = FindSink(Window);
  if (!Sink || Sink->LookupTask != Task || !Sink->LookupEntry) return;
  THostEntry& Entry = *Sink->LookupEntry;
  Sink->LookupTask = 0;
  Sink->LookupEntry = nullptr;
  Entry.Addresses.clear();
  for (const QHostAddress& A : Info.addresses()) {
    if (A.protocol() == QAbstractSocket::IPv4Protocol) Entry.Addresses.push_back(htonl(A.toIPv4Address()));
  }
  std::uint16_t Error = 0;
  if (Info.error() == QHostInfo::HostNotFound) Error = LookupHostNotFound;
  else if (Info.error() != QHostInfo::NoError) Error = LookupFailed;
  else if (Entry.Addresses.empty()) Error = LookupHostNotFound;
  Deliver(Window, LookupDoneMessage, Task, MakeLong(0, Error));
}

void OnTimerFired(TWindowHandle Window, std::uint32_t Id) {
  std::shared_ptr<TSink> Sink = FindSink(Window);
  if (!Sink) return;
  auto It = Sink->Timers.find(Id);
  if (It == Sink->Timers.end() || It->second.Pending) return;
  It->second.Pending = true;
  const std::uint32_t Generation = It->second.Generation;
  Later([Window, Id, Generation] {
    std::shared_ptr<TSink> S = FindSink(Window);
    if (!S) return;
    auto T = S->Timers.find(Id);
    if (T == S->Timers.end() || T->second.Generation != Generation || !T->second.Pending) return;
    T->second.Pending = false;
    Deliver(Window, WM_TIMER, Id, 0);
  });
}

}  // namespace

TWindowHandle CreateNotifyWindow(TMessageHandler Handler) {
  TRegistry& R = Registry();
  do {
    ++R.NextWindow;
  } while (R.NextWindow == NoWindow || R.Sinks.count(R.NextWindow));
  auto Sink = std::make_shared<TSink>();
  Sink->Handler = std::move(Handler);
  R.Sinks.emplace(R.NextWindow, std::move(Sink));
  return R.NextWindow;
}

void DestroyNotifyWindow(TWindowHandle Window) {
  TRegistry& R = Registry();
  auto It = R.Sinks.find(Window);
  if (It == R.Sinks.end()) return;
  std::shared_ptr<TSink> Sink = std::move(It->second);
  R.Sinks.erase(It);
  for (auto W = R.Watches.begin(); W != R.Watches.end();) {
    if (W->second.Window == Window) W = R.Watches.erase(W);
    else ++W;
  }
  Sink->LookupTask = 0;
  Sink->LookupEntry = nullptr;
  Sink->Timers.clear();
  // The handler itself stays until the last delivery that holds the sink has returned.
}

void PostNotifyMessage(TWindowHandle Window, std::uint32_t Msg, std::uint32_t WParam, std::uint32_t LParam) {
  Later([Window, Msg, WParam, LParam] { Deliver(Window, Msg, WParam, LParam); });
}

std::uint32_t DefWindowProc(TWindowHandle, std::uint32_t, std::uint32_t, std::uint32_t) { return 0; }

int WatchSocket(TWindowHandle Window, int Socket) {
  TRegistry& R = Registry();
  if (Socket < 0) return EBADF;
  if (!R.Sinks.count(Window)) return EINVAL;
  const int Flags = ::fcntl(Socket, F_GETFL, 0);
  if (Flags < 0 || ::fcntl(Socket, F_SETFL, Flags | O_NONBLOCK) != 0) return errno;
  R.Watches.erase(Socket);
  TWatch& W = R.Watches[Socket];
  W.Window = Window;
  W.Serial = ++R.NextSerial;
  W.State = TWatchState::Connecting;
  const std::uint32_t Serial = W.Serial;
  W.Read = std::make_unique<QSocketNotifier>(Socket, QSocketNotifier::Read);
  W.Write = std::make_unique<QSocketNotifier>(Socket, QSocketNotifier::Write);
  // A notifier that could not register with the event loop would never report anything.
  if (!W.Read->isValid() || !W.Write->isValid()) {
    R.Watches.erase(Socket);
    return EINVAL;
  }
  W.Read->setEnabled(false);
  QObject::connect(W.Read.get(), &QSocketNotifier::activated, W.Read.get(),
                   [Socket, Serial] { OnReadable(Socket, Serial); });
  QObject::connect(W.Write.get(), &QSocketNotifier::activated, W.Write.get(),
                   [Socket, Serial] { OnWritable(Socket, Serial); });
  W.Write->setEnabled(true);
  return 0;
}

void UnwatchSocket(int Socket) { Registry().Watches.erase(Socket); }

namespace {

// Watches a socket that needs no connect: listening, or already connected by accept().
int WatchReady(TWindowHandle Window, int Socket, TWatchState State) {
  const int Error = WatchSocket(Window, Socket);
  if (Error != 0) return Error;
  TWatch& W = Registry().Watches[Socket];
  W.State = State;
  W.Write->setEnabled(false);
  W.Read->setEnabled(true);
  if (State == TWatchState::Open) PostSocketEvent(W, Socket, FD_WRITE, 0);
  return 0;
}

}  // namespace

int WatchListeningSocket(TWindowHandle Window, int Socket) {
  return WatchReady(Window, Socket, TWatchState::Listening);
}

int WatchAcceptedSocket(TWindowHandle Window, int Socket) { return WatchReady(Window, Socket, TWatchState::Open); }

int SocketAccept(int Socket) {
  const int Accepted = ::accept4(Socket, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  const int Error = errno;
  TRegistry& R = Registry();
  ++R.AcceptCalls;
  auto It = R.Watches.find(Socket);
  if (It != R.Watches.end() && It->second.State == TWatchState::Listening && !It->second.AcceptHeld)
    It->second.Read->setEnabled(true);
  errno = Error;
  return Accepted;
}

void HoldAccepting(int Socket, bool Hold) {
  auto& Watches = Registry().Watches;
  auto It = Watches.find(Socket);
  if (It == Watches.end() || It->second.State != TWatchState::Listening) return;
  It->second.AcceptHeld = Hold;
  It->second.Read->setEnabled(!Hold);
}

std::uint64_t SocketAcceptCalls() { return Registry().AcceptCalls; }

long SocketRecv(int Socket, void* Buffer, std::uint32_t Len) {
  const ssize_t N = ::recv(Socket, Buffer, Len, MSG_DONTWAIT);
  const int Error = errno;
  auto& Watches = Registry().Watches;
  auto It = Watches.find(Socket);
  if (It != Watches.end() && It->second.State == TWatchState::Open) {
    It->second.Read->setEnabled(true);
    It->second.Rearmed = true;
  }
  errno = Error;
  return static_cast<long>(N);
}

namespace {

// After a write: a write that would have blocked asks for FD_WRITE.
long AfterSend(int Socket, ssize_t N) {
  const int Error = errno;
  if (N < 0 && (Error == EAGAIN || Error == EWOULDBLOCK)) {
    auto& Watches = Registry().Watches;
    auto It = Watches.find(Socket);
    if (It != Watches.end() && It->second.State != TWatchState::Closed) It->second.Write->setEnabled(true);
  }
  errno = Error;
  return static_cast<long>(N);
}

}  // namespace

long SocketSend(int Socket, const void* Buffer, std::uint32_t Len) {
  return AfterSend(Socket, ::send(Socket, Buffer, Len, MSG_NOSIGNAL | MSG_DONTWAIT));
}

long SocketSendPieces(int Socket, const iovec* Pieces, std::size_t Count) {
  msghdr Message{};
  Message.msg_iov = const_cast<iovec*>(Pieces);
  Message.msg_iovlen = Count;
  return AfterSend(Socket, ::sendmsg(Socket, &Message, MSG_NOSIGNAL | MSG_DONTWAIT));
}

std::uint32_t AsyncGetHostByName(TWindowHandle Window, const std::string& Host, THostEntry& Entry) {
  TRegistry& R = Registry();
  std::shared_ptr<TSink> Sink = FindSink(Window);
  if (!QCoreApplication::instance() || !Sink || Host.empty() || Host.size() > 255 ||
      Host.find('\0') != std::string::npos)
    return 0;
  do {
    ++R.NextTask;
  } while (R.NextTask == 0);
  const std::uint32_t Task = R.NextTask;
  Sink->LookupTask = Task;
  Sink->LookupEntry = &Entry;
  ++R.PendingLookups;
  // The answer is handed on through the queue, so that it never arrives inside this call.
  QHostInfo::lookupHost(QString::fromLatin1(Host.data(), static_cast<qsizetype>(Host.size())),
                        QCoreApplication::instance(), [Window, Task](const QHostInfo& Info) {
                          auto Answer = [Window, Task, Info] {
                            --Registry().PendingLookups;
                            FinishLookup(Window, Task, Info);
                          };
                          if (Registry().HoldAnswers)
                            Registry().HeldAnswers.push_back(std::move(Answer));
                          else
                            Later(std::move(Answer));
                        });
  return Task;
}

void CancelAsyncRequest(TWindowHandle Window) {
  if (std::shared_ptr<TSink> Sink = FindSink(Window)) {
    Sink->LookupTask = 0;
    Sink->LookupEntry = nullptr;
  }
}

std::size_t PendingLookups() { return Registry().PendingLookups; }

void HoldLookupAnswers(bool Hold) {
  TRegistry& R = Registry();
  R.HoldAnswers = Hold;
  if (Hold) return;
  std::vector<std::function<void()>> Held;
  Held.swap(R.HeldAnswers);
  for (auto& Answer : Held) Later(std::move(Answer));
}

void SetTimer(TWindowHandle Window, std::uint32_t Id, std::uint32_t Milliseconds) {
  std::shared_ptr<TSink> Sink = FindSink(Window);
  if (!Sink) return;
  TTimerSlot& Slot = Sink->Timers[Id];
  if (!Slot.Timer) {
    Slot.Timer = std::make_unique<QTimer>();
    Slot.Timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(Slot.Timer.get(), &QTimer::timeout, Slot.Timer.get(),
                     [Window, Id] { OnTimerFired(Window, Id); });
  }
  ++Slot.Generation;
  Slot.Pending = false;
  Slot.Timer->start(static_cast<int>(std::min<std::uint32_t>(Milliseconds, 0x7FFFFFFF)));
}

void KillTimer(TWindowHandle Window, std::uint32_t Id) {
  std::shared_ptr<TSink> Sink = FindSink(Window);
  if (!Sink) return;
  auto It = Sink->Timers.find(Id);
  if (It == Sink->Timers.end()) return;
  ++It->second.Generation;
  It->second.Pending = false;
  It->second.Timer->stop();
}

}  // namespace icq
