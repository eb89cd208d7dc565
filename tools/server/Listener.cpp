// The listening socket: non-blocking accepts, and a pause while descriptors run out.
#include "tools/server/Listener.h"

#include "tools/server/Connection.h"

#include <QSocketNotifier>
#include <QTcpSocket>
#include <QTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace icq::server {
namespace {

/// Connections accepted per wake-up, so that a flood of new connections cannot starve
/// the ones already open.
constexpr int AcceptBatch = 64;
/// Descriptors each listener keeps in reserve.
constexpr std::size_t ReserveSize = 4;

/// A connection waits in Socket's backlog; poll() needs no descriptor of its own.
bool ConnectionWaits(int Socket) {
  pollfd waiting{Socket, POLLIN, 0};
  int ready = 0;
  do {
    ready = ::poll(&waiting, 1, 0);
  } while (ready < 0 && errno == EINTR);
  return ready != 0;  // a failed poll() counts as waiting: the retry timer looks again
}

}  // namespace

TListener::TListener(std::string Name, std::chrono::milliseconds RetryDelay)
    : Name(std::move(Name)), RetryDelay(RetryDelay) {}

TListener::~TListener() {
  Notifier.reset();
  Retry.reset();
  if (Fd >= 0) ::close(Fd);
  Release();
}

bool TListener::Refill() {
  while (Spare.size() < ReserveSize) {
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      Release();
      return false;
    }
    Spare.push_back(fd);
  }
  return true;
}

void TListener::Release() {
  for (const int fd : Spare) ::close(fd);
  Spare.clear();
}

bool TListener::Listen(std::uint32_t Address, std::uint16_t Port, int Backlog, std::string& Error) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    Error = std::strerror(errno);
    return false;
  }
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(Port);
  address.sin_addr.s_addr = htonl(Address);
  socklen_t size = sizeof address;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, Backlog) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    Error = std::strerror(errno);
    ::close(fd);
    return false;
  }
  Fd = fd;
  BoundPort = ntohs(address.sin_port);
  Refill();
  Notifier = std::make_unique<QSocketNotifier>(Fd, QSocketNotifier::Read);
  QObject::connect(Notifier.get(), &QSocketNotifier::activated, Notifier.get(), [this] { AcceptPending(); });
  Retry = std::make_unique<QTimer>();
  Retry->setSingleShot(true);
  QObject::connect(Retry.get(), &QTimer::timeout, Retry.get(), [this] { Resume(); });
  return true;
}

void TListener::Resume() {
  if (!IsPaused) return;
  if (!Refill()) {
    if (!Retry->isActive()) Retry->start(RetryDelay);
    return;
  }
  IsPaused = false;
  Retry->stop();
  Notifier->setEnabled(true);
  AcceptPending();
}

void TListener::Pause(int Error) {
  Release();  // first of all: what runs next may need a descriptor
  IsPaused = true;
  Notifier->setEnabled(false);
  Retry->start(RetryDelay);
  if (Exhausted) return;
  Exhausted = true;
  LogLine("[" + Name + "] out of file descriptors (" + std::strerror(Error) +
          "): no new connections until one closes; open connections are still served");
}

void TListener::AcceptPending() {
  for (int i = 0; i < AcceptBatch && !IsPaused; ++i) {
    const int fd = ::accept4(Fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      const int error = errno;
      if (error == EINTR || error == ECONNABORTED || error == EPROTO) continue;
      // accept() runs short before it looks at the backlog: pause only when a client
      // really waits; otherwise this is EAGAIN and the next connection wakes us up.
      if ((error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM) && ConnectionWaits(Fd))
        Pause(error);
      return;  // EAGAIN: nothing left; anything else: the next wake-up tries again
    }
    auto* socket = new QTcpSocket;
    if (!socket->setSocketDescriptor(fd)) {
      // Qt could not take it (it may need a descriptor of its own): give the client up.
      ::close(fd);
      delete socket;
      continue;
    }
    if (Exhausted) {
      Exhausted = false;
      LogLine("[" + Name + "] accepting connections again");
    }
    if (OnAccepted) OnAccepted(socket);
  }
}

}  // namespace icq::server
