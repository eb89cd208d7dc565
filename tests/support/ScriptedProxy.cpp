// The step-by-step loopback peer of the proxy tests.
#include "tests/support/ScriptedProxy.h"

#include "tests/support/EventLoop.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace icqtest {

int UnreadBytes(int Fd) {
  int n = 0;
  // A failing ioctl reads as 0 unread bytes.
  if (::ioctl(Fd, FIONREAD, &n) != 0) return 0;
  return n;
}

ScriptedProxy::ScriptedProxy() {
  Listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // If any step fails, Port_ stays 0.
  if (Listener_ >= 0 && ::bind(Listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::listen(Listener_, 8) == 0 &&
      ::getsockname(Listener_, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    Port_ = ntohs(addr.sin_port);
}

ScriptedProxy::~ScriptedProxy() {
  Close();
  if (Listener_ >= 0) ::close(Listener_);
}

// Poll reads without blocking until nothing is left. Bytes read before an end of stream or a hard
// error stay in Received_.
void ScriptedProxy::Poll() {
  if (Conn_ < 0) return;
  char buf[4096];
  for (;;) {
    ssize_t n = ::recv(Conn_, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) {
      Received_.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) PeerClosed_ = true;
    return;
  }
}

bool ScriptedProxy::WaitAccepted(std::chrono::milliseconds Timeout) {
  if (Listener_ < 0) return false;
  return WaitUntil(
      [&] {
        // Each check of the wait tries one accept. Close() runs before the new descriptor is
        // taken, so the previous connection and its received bytes are dropped.
        int fd = ::accept4(Listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return false;
        Close();
        Conn_ = fd;
        int one = 1;
        ::setsockopt(Conn_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ++Accepted_;
        return true;
      },
      Timeout);
}

int ScriptedProxy::AcceptCount() {
  // Count connections that are waiting too, without taking them.
  if (Listener_ >= 0) {
    for (;;) {
      // Each waiting connection is accepted, closed at once and counted; Conn_ is left as it was.
      int fd = ::accept4(Listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) break;
      ::close(fd);
      ++Accepted_;
    }
  }
  return Accepted_;
}

bool ScriptedProxy::WaitReceived(std::size_t Count, std::chrono::milliseconds Timeout) {
  return WaitUntil(
      [&] {
        Poll();
        return Received_.size() >= Count;
      },
      Timeout);
}

bool ScriptedProxy::WaitPeerClosed(std::chrono::milliseconds Timeout) {
  return WaitUntil(
      [&] {
        Poll();
        return PeerClosed_;
      },
      Timeout);
}

const std::string& ScriptedProxy::Received() {
  Poll();
  return Received_;
}

bool ScriptedProxy::Send(std::string_view Bytes) {
  if (Conn_ < 0) return false;
  std::size_t done = 0;
  while (done < Bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE.
    ssize_t n = ::send(Conn_, Bytes.data() + done, Bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
      // While the socket buffer is full, the event loop runs so that the reader in this process
      // can drain it. There is no time-out here.
      ProcessPendingEvents();
      continue;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool ScriptedProxy::SendBytewise(std::string_view Bytes, int ReaderFd, std::chrono::milliseconds Timeout) {
  for (char c : Bytes) {
    // Timeout applies to each byte, waiting for the reader to take the previous one.
    if (!WaitUntil([&] { return UnreadBytes(ReaderFd) == 0; }, Timeout)) return false;
    if (!Send(std::string_view(&c, 1))) return false;
  }
  return true;
}

void ScriptedProxy::Close() {
  if (Conn_ >= 0) ::close(Conn_);
  Conn_ = -1;
  // Clearing the flag and the bytes lets the next accepted connection start fresh.
  PeerClosed_ = false;
  Received_.clear();
}

}  // namespace icqtest
