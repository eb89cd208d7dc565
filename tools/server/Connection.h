// One client connection of the server: frames in, frames out, logging, closing.
#pragma once

#include "tools/server/Frames.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

class QObject;
class QTcpSocket;
class QTimer;

namespace icq::server {

/// What one connection may cost the server.
struct TConnectionLimits {
  /// Bytes queued for a client that does not read before its connection is closed.
  std::size_t MaxQueued = 16u << 20;
  /// A connection that has not signed on is closed this long after it opened, whatever
  /// it sends (on the login port: the whole conversation).
  std::chrono::milliseconds SignOnTimeout = std::chrono::seconds(60);
  /// A signed-on connection is closed after this long without a whole frame from its client.
  std::chrono::milliseconds IdleTimeout = std::chrono::hours(1);
  /// Open connections of one service from one address; more are closed at once.
  std::size_t PerAddress = 64;
};

/// Writes one line to standard error: "[Service Id Peer] Text". Never given a password.
void LogLine(const std::string& Text);

/// A connected client. Greets it on Start, cuts what it sends into frames and hands each
/// to OnFrame; a malformed frame closes this connection only. OnClosed fires once, when
/// the connection has ended for whatever reason; the owner destroys the object later,
/// never inside its own events (see TConnectionSet).
class TConnection {
 public:
  /// Takes the socket over: it is deleted with the connection.
  TConnection(QTcpSocket* Socket, std::string Service, std::uint64_t Id);
  ~TConnection();
  TConnection(const TConnection&) = delete;
  TConnection& operator=(const TConnection&) = delete;

  std::function<void(TConnection& Sender, const TFrame& Frame)> OnFrame;
  std::function<void(TConnection& Sender)> OnClosed;

  /// Logs the connection, sends the greeting and starts reading.
  void Start();
  /// Queues one whole frame; nothing once closed. A command (channel 2) the server starts
  /// itself, built with request id 0, gets the connection's next notice id.
  /// When the client leaves more than MaxQueued bytes unread, the connection is closed
  /// on the next turn of the event loop (never inside this call) and what follows is dropped.
  void Send(const std::string& Frame);
  /// Queues a command that answers a request: it carries the request's id, ReqID.
  void Reply(std::string Frame, std::uint32_t ReqID);
  /// Request ids of the commands the server starts itself: the high bit set, counting up
  /// from 0x80000001 on each connection (and round again after 0xFFFFFFFF), so they never
  /// meet the ids clients count up from 1.
  std::uint32_t NextNoticeId();
  /// The client has signed on: the idle time-out replaces the sign-on time-out.
  void SignedOn() { IsSignedOn = true; }
  /// Ends the connection: what is queued is still sent, then the socket closes. Reason is logged.
  void Close(const std::string& Reason);
  /// Ends the connection at once, dropping what is queued.
  void Abort(const std::string& Reason);
  void Log(const std::string& Text) const;

  bool Closed() const { return Ended; }
  std::uint64_t Id() const { return Number; }
  /// The client's address as the server sees it: text, and IPv4 as a number (0 if none).
  std::string PeerAddress() const;
  std::uint32_t PeerIPv4() const;
  /// The address the client reached this connection at, as text.
  std::string LocalAddress() const;
  /// The server's sequence counter on this connection.
  std::uint16_t Seq;

 private:
  /// Queues Frame unless the client has left too much unread (see Send).
  void Write(const std::string& Frame);
  void Read();
  void Finish();
  /// Closes the connection when a time-out of Limits has passed at Now.
  void Expire(const TConnectionLimits& Limits, std::chrono::steady_clock::time_point Now);
  friend class TConnectionSet;

  QTcpSocket* Socket;
  std::uint64_t Number;
  /// Owner of the socket's signal connections: deleting it disconnects them all.
  std::unique_ptr<QObject> Context;
  std::string Prefix;
  TFrameSplitter Splitter;
  bool Ended = false;
  bool Notified = false;
  std::uint32_t Notices = 0;
  bool IsSignedOn = false;
  bool Overflowed = false;
  std::size_t MaxQueued = TConnectionLimits().MaxQueued;
  std::chrono::steady_clock::time_point Opened;
  std::chrono::steady_clock::time_point LastFrame;
};

/// The connections of one service, keyed by id. A closed connection is destroyed on the
/// next turn of the event loop, so handlers may close connections from anywhere.
class TConnectionSet {
 public:
  explicit TConnectionSet(std::string Service);
  ~TConnectionSet();
  TConnectionSet(const TConnectionSet&) = delete;
  TConnectionSet& operator=(const TConnectionSet&) = delete;

  /// Sets the limits of the connections added from now on and starts watching the
  /// time-outs; Freed runs after a connection's socket has been released.
  void Configure(const TConnectionLimits& Limits, std::function<void()> Freed = {});
  /// Wraps Socket; OnClosed of the result must be left to the set: set OnEnded instead.
  /// Null when the address already has Limits.PerAddress connections: the socket is closed
  /// and deleted.
  TConnection* Add(QTcpSocket* Socket);
  std::function<void(TConnection& Sender)> OnEnded;
  std::size_t Size() const { return Connections.size(); }
  /// The open connection of that id, or null once it has closed.
  TConnection* Find(std::uint64_t Id);

 private:
  std::string Service;
  /// Closes the connections whose time-out has passed.
  void Sweep();

  std::uint64_t NextId = 1;
  std::map<std::uint64_t, std::unique_ptr<TConnection>> Connections;
  TConnectionLimits Limits;
  std::function<void()> Freed;
  /// Open connections per client address.
  std::map<std::string, std::size_t> PerAddress;
  std::unique_ptr<QObject> Context;
  std::unique_ptr<QTimer> SweepTimer;
};

}  // namespace icq::server
