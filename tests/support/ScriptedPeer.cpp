// The loopback test peer: plain POSIX sockets watched by Qt socket notifiers.
#include "tests/support/ScriptedPeer.h"

#include "tests/support/EventLoop.h"

#include <QSocketNotifier>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace icqtest {
namespace {

// Deleted through the event loop: a notifier may be dropped from inside its own signal.
void DropNotifier(std::unique_ptr<QSocketNotifier>& N) {
  // A null notifier is allowed. Disabling it first means no further activation is delivered while
  // deletion is pending.
  if (!N) return;
  N->setEnabled(false);
  // release() hands ownership to Qt's deferred deletion and leaves the pointer null, so later
  // drops and Shut calls do nothing.
  N.release()->deleteLater();
}

// Received returns it by reference for an unknown index, so it needs static lifetime.
const std::string Empty;

}  // namespace

struct ScriptedPeer::Notifiers {
  std::unique_ptr<QSocketNotifier> N;
};

// Received keeps every byte read, and Pending keeps the queued bytes the socket has not taken.
// PeerClosed is set by end of stream or a read error. CloseWhenSent defers an orderly close until
// Pending drains.
struct ScriptedPeer::Connection {
  int Fd = -1;
  std::string Received;
  std::string Pending;
  bool PeerClosed = false;
  bool CloseWhenSent = false;
  std::unique_ptr<QSocketNotifier> Read;
  std::unique_ptr<QSocketNotifier> Write;

  // The notifiers go before the descriptor is closed, so that none watches a number the system may
  // hand out again.
  void Shut(bool Abort) {
    DropNotifier(Read);
    DropNotifier(Write);
    if (Fd < 0) return;
    if (Abort) {
      // Lingering on with a zero time makes close() send a reset instead of an orderly end.
      linger L{1, 0};
      ::setsockopt(Fd, SOL_SOCKET, SO_LINGER, &L, sizeof(L));
    }
    ::close(Fd);
    // -1 marks the connection closed; OnReadable, FlushPending and Send all check it.
    Fd = -1;
  }
};

// The address has port 0, so bind lets the system choose a free port, and getsockname reads it
// back.
ScriptedPeer::ScriptedPeer() : ListenNotifier(std::make_unique<Notifiers>()) {
  ListenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in A{};
  A.sin_family = AF_INET;
  A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t Size = sizeof(A);
  if (ListenFd < 0 || ::bind(ListenFd, reinterpret_cast<sockaddr*>(&A), sizeof(A)) != 0 ||
      ::listen(ListenFd, 16) != 0 || ::getsockname(ListenFd, reinterpret_cast<sockaddr*>(&A), &Size) != 0)
    throw std::runtime_error("ScriptedPeer: cannot listen on 127.0.0.1");
  ListenPort = ntohs(A.sin_port);
  ListenNotifier->N = std::make_unique<QSocketNotifier>(ListenFd, QSocketNotifier::Read);
  // The notifier is also the context object, so the connection to the lambda ends when the
  // notifier is deleted.
  QObject::connect(ListenNotifier->N.get(), &QSocketNotifier::activated, ListenNotifier->N.get(),
                   [this] { OnAcceptable(); });
}

ScriptedPeer::~ScriptedPeer() {
  StopListening();
  // Every connection is closed in order here, and its queued bytes are dropped, whether or not
  // CloseWhenSent was set.
  for (auto& C : Conns) C->Shut(false);
}

void ScriptedPeer::StopListening() {
  DropNotifier(ListenNotifier->N);
  if (ListenFd >= 0) ::close(ListenFd);
  ListenFd = -1;
}

void ScriptedPeer::OnAcceptable() {
  for (;;) {
    // A nonblocking listener makes this fail once the backlog is empty, so one activation takes
    // every waiting connection.
    const int Fd = ::accept4(ListenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (Fd < 0) return;
    // Connections are never removed from Conns, so the index captured by the lambdas stays valid.
    const std::size_t Index = Conns.size();
    auto C = std::make_unique<Connection>();
    C->Fd = Fd;
    C->Read = std::make_unique<QSocketNotifier>(Fd, QSocketNotifier::Read);
    // A connection accepted while reading is paused starts with its read notifier off.
    C->Read->setEnabled(!Paused);
    QObject::connect(C->Read.get(), &QSocketNotifier::activated, C->Read.get(), [this, Index] { OnReadable(Index); });
    C->Write = std::make_unique<QSocketNotifier>(Fd, QSocketNotifier::Write);
    C->Write->setEnabled(false);
    QObject::connect(C->Write.get(), &QSocketNotifier::activated, C->Write.get(), [this, Index] { OnWritable(Index); });
    Conns.push_back(std::move(C));
    // The connection is in Conns before OnAccept runs, so the callback can already Send or Close
    // by Index.
    if (OnAccept) OnAccept(*this, Index);
  }
}

void ScriptedPeer::OnReadable(std::size_t Index) {
  Connection& C = *Conns[Index];
  // The Paused check also covers an activation delivered after reading was paused.
  if (C.Fd < 0 || Paused) return;
  char Buf[65536];
  const ssize_t N = ::recv(C.Fd, Buf, sizeof(Buf), 0);
  if (N < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  // A return of 0 (end of stream) and any hard error are both recorded as the peer closing.
  if (N <= 0) {
    C.PeerClosed = true;
    DropNotifier(C.Read);
    return;
  }
  const std::string_view Chunk(Buf, static_cast<std::size_t>(N));
  C.Received.append(Chunk);
  // The echo is queued before OnData sees the chunk.
  if (Echo) Send(Index, Chunk);
  if (OnData) OnData(*this, Index, Chunk);
}

void ScriptedPeer::OnWritable(std::size_t Index) { FlushPending(Index); }

void ScriptedPeer::FlushPending(std::size_t Index) {
  Connection& C = *Conns[Index];
  while (C.Fd >= 0 && !C.Pending.empty()) {
    const ssize_t N = ::send(C.Fd, C.Pending.data(), C.Pending.size(), MSG_NOSIGNAL);
    if (N < 0) {
      if (errno == EINTR) continue;
      // On a hard send error, the queued bytes are dropped.
      if (errno != EAGAIN && errno != EWOULDBLOCK) C.Pending.clear();
      break;
    }
    C.Pending.erase(0, static_cast<std::size_t>(N));
  }
  // The write notifier is on only while bytes remain, so OnWritable resumes the flush once the
  // socket can take more.
  if (C.Write) C.Write->setEnabled(C.Fd >= 0 && !C.Pending.empty());
  // A deferred Close completes here once the queue is empty, including when an error has emptied
  // it.
  if (C.Pending.empty() && C.CloseWhenSent) C.Shut(false);
}

bool ScriptedPeer::WaitAccepted(std::size_t Count, std::chrono::milliseconds Timeout) {
  return WaitUntil([&] { return Conns.size() >= Count; }, Timeout);
}

const std::string& ScriptedPeer::Received() const { return Conns.empty() ? Empty : Conns.back()->Received; }
const std::string& ScriptedPeer::Received(std::size_t Index) const {
  return Index < Conns.size() ? Conns[Index]->Received : Empty;
}

// Received() follows the last connection at each check, so a connection accepted during the wait
// changes what is counted.
bool ScriptedPeer::WaitReceived(std::size_t Count, std::chrono::milliseconds Timeout) {
  return WaitUntil([&] { return Received().size() >= Count; }, Timeout);
}

void ScriptedPeer::Send(std::string_view Bytes) {
  if (!Conns.empty()) Send(Conns.size() - 1, Bytes);
}

void ScriptedPeer::Send(std::size_t Index, std::string_view Bytes) {
  // Bytes for an unknown or closed connection are dropped.
  if (Index >= Conns.size() || Conns[Index]->Fd < 0) return;
  Conns[Index]->Pending.append(Bytes);
  FlushPending(Index);
}

std::size_t ScriptedPeer::Unsent() const { return Conns.empty() ? 0 : Conns.back()->Pending.size(); }

void ScriptedPeer::Close() {
  if (!Conns.empty()) Close(Conns.size() - 1);
}

void ScriptedPeer::Close(std::size_t Index) {
  if (Index >= Conns.size()) return;
  Connection& C = *Conns[Index];
  if (C.Pending.empty()) C.Shut(false);
  else C.CloseWhenSent = true;
}

void ScriptedPeer::Reset() {
  // An abortive close drops any queued bytes. It acts only on the last connection.
  if (!Conns.empty()) Conns.back()->Shut(true);
}

bool ScriptedPeer::PeerClosed() const { return !Conns.empty() && Conns.back()->PeerClosed; }
bool ScriptedPeer::PeerClosed(std::size_t Index) const { return Index < Conns.size() && Conns[Index]->PeerClosed; }

bool ScriptedPeer::WaitPeerClosed(std::chrono::milliseconds Timeout) {
  return WaitUntil([&] { return PeerClosed(); }, Timeout);
}

void ScriptedPeer::PauseReading() {
  Paused = true;
  for (auto& C : Conns)
    if (C->Read) C->Read->setEnabled(false);
}

void ScriptedPeer::ResumeReading() {
  Paused = false;
  // A connection whose peer has closed has no read notifier left, so it stays off.
  for (auto& C : Conns)
    if (C->Read) C->Read->setEnabled(true);
}

std::uint16_t RefusedPort() {
  const int Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in A{};
  A.sin_family = AF_INET;
  A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // With port 0, bind takes a free port; once the socket is closed, nothing listens there.
  socklen_t Size = sizeof(A);
  ::bind(Fd, reinterpret_cast<sockaddr*>(&A), sizeof(A));
  ::getsockname(Fd, reinterpret_cast<sockaddr*>(&A), &Size);
  ::close(Fd);
  return ntohs(A.sin_port);
}

}  // namespace icqtest
