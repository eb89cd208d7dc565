// A loopback TCP peer for tests: accepts, records what it receives, sends scripted bytes.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace icqtest {

/// A TCP server on 127.0.0.1 (a free port) driven by the Qt event loop of the test.
///
/// It accepts every connection. For each one it records every byte received, in order,
/// and sends what the test scripts, without blocking. Calls without a connection index act
/// on the last connection accepted. Reading can be paused (so that the other side's data
/// piles up in its own send queue) and resumed.
class ScriptedPeer {
 public:
  ScriptedPeer();
  ~ScriptedPeer();
  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;

  /// The port it listens on.
  std::uint16_t Port() const { return ListenPort; }

  /// Sends back everything it receives, on every connection.
  bool Echo = false;
  /// Called with each chunk received (after it is recorded), with the connection index.
  std::function<void(ScriptedPeer& Peer, std::size_t Index, std::string_view Chunk)> OnData;
  /// Called when a connection is accepted, with its index.
  std::function<void(ScriptedPeer& Peer, std::size_t Index)> OnAccept;

  /// Number of connections accepted so far.
  std::size_t Connections() const { return Conns.size(); }
  /// Runs the event loop until Count connections have been accepted.
  bool WaitAccepted(std::size_t Count = 1, std::chrono::milliseconds Timeout = std::chrono::seconds(5));

  /// Bytes received on a connection so far (empty string for an unknown index).
  const std::string& Received() const;
  const std::string& Received(std::size_t Index) const;
  /// Runs the event loop until the last connection has received at least Count bytes.
  bool WaitReceived(std::size_t Count, std::chrono::milliseconds Timeout = std::chrono::seconds(5));

  /// Queues Bytes for sending on a connection; they go out as the socket takes them.
  void Send(std::string_view Bytes);
  void Send(std::size_t Index, std::string_view Bytes);
  /// Bytes queued on the last connection that the socket has not taken yet.
  std::size_t Unsent() const;

  /// Closes a connection in order (the other side sees the end of the stream).
  void Close();
  void Close(std::size_t Index);
  /// Closes a connection abortively (the other side sees a reset).
  void Reset();

  /// Whether the other side has closed the connection (the end of the stream was read).
  bool PeerClosed() const;
  bool PeerClosed(std::size_t Index) const;
  /// Runs the event loop until the other side has closed the last connection.
  bool WaitPeerClosed(std::chrono::milliseconds Timeout = std::chrono::seconds(5));

  /// Stops and restarts reading on every connection (already accepted or not).
  void PauseReading();
  void ResumeReading();

  /// Stops listening: later connects to the port are refused.
  void StopListening();

  struct Connection;

 private:
  void OnAcceptable();
  void OnReadable(std::size_t Index);
  void OnWritable(std::size_t Index);
  void FlushPending(std::size_t Index);

  int ListenFd = -1;
  std::uint16_t ListenPort = 0;
  bool Paused = false;
  struct Notifiers;
  std::unique_ptr<Notifiers> ListenNotifier;
  std::vector<std::unique_ptr<Connection>> Conns;
};

/// A port on 127.0.0.1 where nothing listens (bound and closed again just before).
std::uint16_t RefusedPort();

}  // namespace icqtest
