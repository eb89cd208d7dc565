// Notification sinks on the event loop: socket readiness, host lookups and timers as
// messages. Internal to the library: not installed, not for callers.
#pragma once

#include "net/NotifyTypes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <sys/uio.h>

namespace icq {

/// Message numbers.
inline constexpr std::uint32_t WM_USER = 0x0400;
inline constexpr std::uint32_t WM_TIMER = 275;
inline constexpr std::uint32_t SocketNotifyMessage = WM_USER + 32;  // 1056
inline constexpr std::uint32_t LookupDoneMessage = WM_USER + 48;    // 1072

/// Socket events, in the low 16 bits of a `SocketNotifyMessage`'s LParam; the high 16 bits
/// carry an errno value (0 for none). WParam names the socket.
inline constexpr std::uint16_t FD_READ = 1;
inline constexpr std::uint16_t FD_WRITE = 2;
inline constexpr std::uint16_t FD_ACCEPT = 8;
inline constexpr std::uint16_t FD_CONNECT = 16;
inline constexpr std::uint16_t FD_CLOSE = 32;

/// Error codes of a finished lookup (high 16 bits of a `LookupDoneMessage`'s LParam).
inline constexpr std::uint16_t LookupHostNotFound = 2;  // ENOENT: no IPv4 address for the name
inline constexpr std::uint16_t LookupFailed = 5;        // EIO: the resolver failed

inline constexpr std::uint16_t LoWord(std::uint32_t Value) { return static_cast<std::uint16_t>(Value & 0xFFFF); }
inline constexpr std::uint16_t HiWord(std::uint32_t Value) { return static_cast<std::uint16_t>(Value >> 16); }
inline constexpr std::uint32_t MakeLong(std::uint16_t Low, std::uint16_t High) {
  return static_cast<std::uint32_t>(Low) | (static_cast<std::uint32_t>(High) << 16);
}

/// The routine a sink hands its messages to.
using TMessageHandler = std::function<void(TWindowMessage& Message)>;

/// Creates a sink bound to Handler (which may be empty: its messages are then dropped).
/// Messages are delivered one at a time from the event loop of the thread that runs
/// QCoreApplication, never from inside the call that caused them.
TWindowHandle CreateNotifyWindow(TMessageHandler Handler);

/// Destroys a sink: stops the watch of every socket and every timer it owns and abandons
/// its lookup. No message reaches the handler afterwards, not even one already queued.
/// May be called from inside the sink's own handler.
void DestroyNotifyWindow(TWindowHandle Window);

/// Queues a message for a sink; dropped if the sink is destroyed before delivery.
void PostNotifyMessage(TWindowHandle Window, std::uint32_t Msg, std::uint32_t WParam, std::uint32_t LParam);

/// Default handling of a message no handler knows: nothing, result 0.
std::uint32_t DefWindowProc(TWindowHandle Window, std::uint32_t Msg, std::uint32_t WParam, std::uint32_t LParam);

// ---- Sockets

/// Makes Socket non-blocking and reports its events to Window as `SocketNotifyMessage`:
/// FD_CONNECT when a connect started on it completes (SO_ERROR in the high 16 bits), then
/// FD_WRITE; FD_READ while unread bytes remain (once per `SocketRecv`); FD_CLOSE when the
/// peer has closed the connection or it failed (errno in the high 16 bits); FD_WRITE again
/// when the socket is writable after a `SocketSend` that would have blocked.
/// FD_READ and FD_WRITE go to the handler straight from the event loop's readiness check
/// when none of the runtime's messages waits in the queue, else behind those that wait.
/// Call it before connect(). Returns 0, or the errno of what failed (fcntl, the notifier);
/// EBADF for a negative Socket, EINVAL for an unknown Window.
int WatchSocket(TWindowHandle Window, int Socket);

/// Stops watching Socket; queued notifications for it are dropped. Call before closing it.
void UnwatchSocket(int Socket);

/// Watches a listening Socket for Window: FD_ACCEPT when a connection waits (once per
/// `SocketAccept`). Returns 0 or an errno value, as `WatchSocket`.
int WatchListeningSocket(TWindowHandle Window, int Socket);

/// Watches a Socket that accept() has connected: no FD_CONNECT, an FD_WRITE at once, then
/// the events of an open socket. Returns 0 or an errno value, as `WatchSocket`.
int WatchAcceptedSocket(TWindowHandle Window, int Socket);

/// accept() without blocking; the new socket is non-blocking and closed on exec. Re-arms
/// the accept notification unless accepting is held. Returns the socket, or -1 with errno
/// set.
int SocketAccept(int Socket);

/// Stops (Hold true) or restarts the accept notification of a listening Socket; while held
/// no FD_ACCEPT is reported, whatever waits. Releasing it reports FD_ACCEPT from the event
/// loop when a connection waits.
void HoldAccepting(int Socket, bool Hold);

/// Test seam: the number of `SocketAccept` calls so far, in the whole process.
std::uint64_t SocketAcceptCalls();

/// recv() without blocking; re-arms the read notification. Returns the count, 0 at an
/// orderly close, -1 with errno set.
long SocketRecv(int Socket, void* Buffer, std::uint32_t Len);

/// send() without blocking and without SIGPIPE; when it would block, asks for FD_WRITE.
/// Returns the count taken or -1 with errno set.
long SocketSend(int Socket, const void* Buffer, std::uint32_t Len);

/// sendmsg() of the Count pieces in order, as one write; otherwise as `SocketSend`.
long SocketSendPieces(int Socket, const iovec* Pieces, std::size_t Count);

// ---- Host lookups

/// Starts resolving Host for Window. When it finishes, the addresses are written into
/// Entry and `LookupDoneMessage` is delivered (WParam: the returned task, high 16 bits of
/// LParam: 0 or a lookup error). Entry must live as long as Window. A sink runs one
/// lookup at a time: starting another, `CancelAsyncRequest` or destroying the sink
/// abandons the running one, whose result is then dropped unseen.
/// Returns 0 (and starts nothing) when the lookup cannot start: an unknown Window, an
/// empty name, a name longer than 255 bytes or containing a zero byte, or no
/// QCoreApplication.
std::uint32_t AsyncGetHostByName(TWindowHandle Window, const std::string& Host, THostEntry& Entry);

/// Abandons the running lookup of Window, if any.
void CancelAsyncRequest(TWindowHandle Window);

/// Lookups started and not finished yet, abandoned ones included (they run to their end
/// in the background and are then dropped). Answers held back count as not finished.
std::size_t PendingLookups();

/// Test seam: while on, the answers of finished lookups are held back instead of being
/// handed on; turning it off hands on everything held, in order, from the event loop.
/// Lets a test keep a lookup running for as long as it needs.
void HoldLookupAnswers(bool Hold);

// ---- Timers

/// Starts (or restarts) timer Id of Window: `WM_TIMER` with WParam Id every Milliseconds,
/// the first one Milliseconds from now. At most one tick of a timer is queued at a time;
/// a tick queued before a restart or `KillTimer` is dropped.
void SetTimer(TWindowHandle Window, std::uint32_t Id, std::uint32_t Milliseconds);

/// Stops timer Id of Window; a tick already queued is dropped.
void KillTimer(TWindowHandle Window, std::uint32_t Id);

}  // namespace icq
