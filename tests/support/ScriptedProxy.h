// A loopback peer driven step by step by a test: it plays a SOCKS proxy (or a destination)
// that answers with exactly the bytes, and in exactly the pieces, the test chooses.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace icqtest {

/// Listens on 127.0.0.1 (a free port) for one connection at a time. Every wait runs the
/// Qt event loop (so the socket under test makes progress) until its condition holds or the
/// time-out passes. Plain POSIX sockets: nothing here goes through the code under test.
class ScriptedProxy {
 public:
  ScriptedProxy();
  ~ScriptedProxy();
  ScriptedProxy(const ScriptedProxy&) = delete;
  ScriptedProxy& operator=(const ScriptedProxy&) = delete;

  unsigned short Port() const { return Port_; }

  /// Waits for a connection and accepts it (a previous one is closed first).
  bool WaitAccepted(std::chrono::milliseconds Timeout = std::chrono::seconds(5));
  /// Connections accepted so far.
  int AcceptCount();
  /// Waits until at least Count bytes have been received on the current connection.
  bool WaitReceived(std::size_t Count, std::chrono::milliseconds Timeout = std::chrono::seconds(5));
  /// Waits until the peer has closed the current connection (every byte before it is kept).
  bool WaitPeerClosed(std::chrono::milliseconds Timeout = std::chrono::seconds(5));
  /// The bytes received on the current connection so far.
  const std::string& Received();

  /// Sends Bytes in one write.
  bool Send(std::string_view Bytes);
  /// Sends Bytes one byte per write, each only once the reader's socket ReaderFd (the socket
  /// under test, in this process) has no unread byte left, so that every byte arrives in a
  /// read of its own.
  bool SendBytewise(std::string_view Bytes, int ReaderFd,
                    std::chrono::milliseconds Timeout = std::chrono::seconds(5));
  /// Closes the current connection.
  void Close();

 private:
  void Poll();

  int Listener_ = -1;
  int Conn_ = -1;
  int Accepted_ = 0;
  bool PeerClosed_ = false;
  unsigned short Port_ = 0;
  std::string Received_;
};

/// Bytes waiting unread in the receive queue of the socket Fd (0 on error).
int UnreadBytes(int Fd);

}  // namespace icqtest
