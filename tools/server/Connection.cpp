// The server's connections: socket events, frame splitting, closing and deferred removal.
#include "tools/server/Connection.h"

#include "tools/server/Answers.h"

#include <QHostAddress>
#include <QObject>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace icq::server {
namespace {

/// Bytes read per read call and the most the socket buffers for us.
constexpr qint64 ReadChunk = 16 * 1024;
constexpr qint64 ReadBufferSize = 64 * 1024;

/// Where a command's request id lies in its frame: after the frame header (6 bytes) and
/// the family, subtype and flags (6 bytes).
constexpr std::size_t RequestIdAt = 12;
// A frame must be at least 16 bytes long to hold a request id.
constexpr std::size_t RequestIdEnd = RequestIdAt + 4;

void PutRequestId(std::string& Frame, std::uint32_t ReqID) {
  // Writes the id big-endian over the four bytes at RequestIdAt: 0x80000001 becomes 80 00 00 01.
  for (std::size_t i = 0; i < 4; ++i) Frame[RequestIdAt + i] = static_cast<char>(ReqID >> (24 - 8 * i) & 0xFF);
}

using TClock = std::chrono::steady_clock;

// Whole seconds are printed as seconds and anything else in milliseconds: 5000 ms gives "5 s",
// 1500 ms gives "1500 ms".
std::string Seconds(std::chrono::milliseconds Time) {
  const auto ms = Time.count();
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

}  // namespace

// Flushed after each line so that log lines show up at once even when stderr is buffered.
void LogLine(const std::string& Text) {
  std::fprintf(stderr, "%s\n", Text.c_str());
  std::fflush(stderr);
}

// The sequence counter starts at a random value from 0 to 0x7FFF.
TConnection::TConnection(QTcpSocket* Socket, std::string Service, std::uint64_t Id)
    : Seq(static_cast<std::uint16_t>(QRandomGenerator::global()->bounded(0x8000))),
      Socket(Socket),
      Number(Id),
      Context(std::make_unique<QObject>()),
      Opened(TClock::now()),
      LastFrame(Opened) {
  // The socket is detached from its Qt parent so its lifetime follows this object alone; the
  // destructor deletes it.
  Socket->setParent(nullptr);
  Prefix = "[" + Service + " " + std::to_string(Id) + " " + PeerAddress() + ":" +
           std::to_string(Socket->peerPort()) + "] ";
}

TConnection::~TConnection() {
  Context.reset();  // no signal reaches this object any more
  // Never destroyed inside the socket's own signals (see TConnectionSet), so it goes now.
  delete Socket;
}

void TConnection::Start() {
  Socket->setReadBufferSize(ReadBufferSize);
  // Context is the receiver of both connections, so resetting it in the destructor cuts them off
  // before the socket is deleted.
  QObject::connect(Socket, &QTcpSocket::readyRead, Context.get(), [this] { Read(); });
  QObject::connect(Socket, &QTcpSocket::disconnected, Context.get(), [this] {
    // When Close or Abort has already set Ended and logged a reason, the disconnect is not logged
    // again.
    if (!Ended) Log("disconnected");
    Ended = true;
    Finish();
  });
  Log("connected");
  Send(BuildGreeting(Seq));
  // Bytes that arrived before the signals were connected are read here, since readyRead does not
  // fire again for data already buffered.
  if (Socket->bytesAvailable() > 0) Read();
}

void TConnection::Send(const std::string& Frame) {
  // A channel-2 frame whose request id is still zero is a notice and gets a fresh notice id. Byte
  // 1 of the header holds the channel.
  if (Frame.size() >= RequestIdEnd && Frame[1] == 2 && Frame.compare(RequestIdAt, 4, std::string(4, '\0')) == 0) {
    std::string notice = Frame;
    PutRequestId(notice, NextNoticeId());
    Write(notice);
    return;
  }
  Write(Frame);
}

void TConnection::Reply(std::string Frame, std::uint32_t ReqID) {
  // Reply overwrites whatever id the frame had with the request's id, whether or not it was zero.
  if (Frame.size() >= RequestIdEnd && Frame[1] == 2) PutRequestId(Frame, ReqID);
  Write(Frame);
}

void TConnection::Write(const std::string& Frame) {
  // After the connection has ended or overflowed, further frames are dropped without a word.
  if (Ended || Overflowed) return;
  // The bytes still waiting in the socket plus this frame must fit within MaxQueued; otherwise the
  // frame is not written.
  if (static_cast<std::size_t>(Socket->bytesToWrite()) + Frame.size() > MaxQueued) {
    // Closing here would end the connection inside the caller's handling of another one.
    Overflowed = true;
    QTimer::singleShot(0, Context.get(), [this] {
      Abort("the client does not read: more than " + std::to_string(MaxQueued) + " bytes queued");
    });
    return;
  }
  Socket->write(Frame.data(), static_cast<qint64>(Frame.size()));
}

std::uint32_t TConnection::NextNoticeId() {
  // Cycles through 1 to 0x7FFFFFFF, so notice ids run from 0x80000001 to 0xFFFFFFFF and are never
  // zero.
  Notices = Notices >= 0x7FFFFFFF ? 1 : Notices + 1;
  return 0x80000000u | Notices;
}

void TConnection::Expire(const TConnectionLimits& Limits, TClock::time_point Now) {
  if (Ended) return;
  // Only one limit applies at a time. Before sign-on the clock counts from the opening; after
  // sign-on it counts from the last complete frame.
  if (!IsSignedOn && Now - Opened >= Limits.SignOnTimeout) {
    Abort("not signed on within " + Seconds(Limits.SignOnTimeout));
  } else if (IsSignedOn && Now - LastFrame >= Limits.IdleTimeout) {
    Abort("silent for " + Seconds(Limits.IdleTimeout));
  }
}

// A graceful close. When the socket is still connected, Finish runs later from the disconnected
// handler instead of here.
void TConnection::Close(const std::string& Reason) {
  if (Ended) return;
  Ended = true;
  Log("closed: " + Reason);
  Socket->disconnectFromHost();
  if (Socket->state() == QAbstractSocket::UnconnectedState) Finish();
}

// The socket is dropped at once, so Finish is called right away.
void TConnection::Abort(const std::string& Reason) {
  if (Ended) return;
  Ended = true;
  Log("closed: " + Reason);
  Socket->abort();
  Finish();
}

void TConnection::Log(const std::string& Text) const { LogLine(Prefix + Text); }

// An address that converts to IPv4 is shown in dotted form; other addresses appear as Qt prints
// them.
std::string TConnection::PeerAddress() const {
  bool ok = false;
  const quint32 v4 = Socket->peerAddress().toIPv4Address(&ok);
  return ok ? QHostAddress(v4).toString().toStdString() : Socket->peerAddress().toString().toStdString();
}

// 0 when the peer's address does not convert to IPv4.
std::uint32_t TConnection::PeerIPv4() const {
  bool ok = false;
  const quint32 v4 = Socket->peerAddress().toIPv4Address(&ok);
  return ok ? v4 : 0;
}

std::string TConnection::LocalAddress() const {
  bool ok = false;
  const quint32 v4 = Socket->localAddress().toIPv4Address(&ok);
  return ok ? QHostAddress(v4).toString().toStdString() : Socket->localAddress().toString().toStdString();
}

// Reads in chunks of ReadChunk bytes, and after each chunk hands every complete frame to OnFrame.
// It stops as soon as the connection has ended, because a handler may close it.
void TConnection::Read() {
  char chunk[ReadChunk];
  while (!Ended && Socket->bytesAvailable() > 0) {
    const qint64 got = Socket->read(chunk, ReadChunk);
    if (got <= 0) break;
    Splitter.Append(std::string_view(chunk, static_cast<std::size_t>(got)));
    TFrame frame;
    for (;;) {
      const TFrameStatus status = Splitter.Next(frame);
      if (status == TFrameStatus::NeedMore) break;
      if (status == TFrameStatus::Malformed) {
        Abort("malformed frame (" + Splitter.Reason() + ")");
        return;
      }
      // Each complete frame resets the idle clock that Expire checks.
      LastFrame = TClock::now();
      if (OnFrame) OnFrame(*this, frame);
      if (Ended) return;
    }
  }
}

// Notified makes OnClosed run once, whether Finish is reached from Close, from Abort or from the
// disconnected signal.
void TConnection::Finish() {
  if (Notified) return;
  Notified = true;
  if (OnClosed) OnClosed(*this);
}

TConnectionSet::TConnectionSet(std::string Service) : Service(std::move(Service)), Context(std::make_unique<QObject>()) {}

// Resetting Context stops the sweep and the pending deferred removals. Clearing OnClosed keeps
// connections being destroyed from calling back into this set while the map is emptied.
TConnectionSet::~TConnectionSet() {
  Context.reset();
  for (auto& [id, connection] : Connections) connection->OnClosed = nullptr;
  Connections.clear();
}

// Connections that have closed but are still waiting for their deferred removal are treated as
// absent.
TConnection* TConnectionSet::Find(std::uint64_t Id) {
  const auto it = Connections.find(Id);
  return it == Connections.end() || it->second->Closed() ? nullptr : it->second.get();
}

void TConnectionSet::Configure(const TConnectionLimits& NewLimits, std::function<void()> NewFreed) {
  Limits = NewLimits;
  Freed = std::move(NewFreed);
  // Checked a few times per time-out, at most once a second.
  const auto shortest = std::min(Limits.SignOnTimeout, Limits.IdleTimeout);
  // For example, limits of 60 s and 300 s give 15 s, clamped to 1000 ms, while a 40 ms limit gives
  // 10 ms, raised to 20 ms.
  const auto every = std::clamp(shortest / 4, std::chrono::milliseconds(20), std::chrono::milliseconds(1000));
  // A new call replaces the earlier timer along with its interval.
  SweepTimer = std::make_unique<QTimer>();
  SweepTimer->setInterval(every);
  QObject::connect(SweepTimer.get(), &QTimer::timeout, Context.get(), [this] { Sweep(); });
  SweepTimer->start();
}

void TConnectionSet::Sweep() {
  const auto now = TClock::now();
  // Closing only marks connections: they leave the map on a later turn of the loop.
  for (auto& [id, connection] : Connections) connection->Expire(Limits, now);
}

TConnection* TConnectionSet::Add(QTcpSocket* Socket) {
  std::string address;
  {
    bool ok = false;
    const quint32 v4 = Socket->peerAddress().toIPv4Address(&ok);
    address = ok ? QHostAddress(v4).toString().toStdString() : Socket->peerAddress().toString().toStdString();
  }
  // The count for each address is keyed by the same text PeerAddress would give. When a connection
  // is refused, its socket is aborted and deleted here, and Freed is still called.
  std::size_t& open = PerAddress[address];
  if (open >= Limits.PerAddress) {
    LogLine("[" + Service + "] refused a connection from " + address + ": " + std::to_string(open) +
            " already open from this address");
    Socket->abort();
    delete Socket;
    if (Freed) Freed();
    return nullptr;
  }
  ++open;
  // Ids only grow, so a deferred erase can never remove a later connection that reused an id.
  const std::uint64_t id = NextId++;
  auto connection = std::make_unique<TConnection>(Socket, Service, id);
  connection->MaxQueued = Limits.MaxQueued;
  TConnection& result = *connection;
  // OnEnded runs at once, while the map entry and the address count are released only on a later
  // turn of the loop.
  result.OnClosed = [this, id, address](TConnection& Sender) {
    if (OnEnded) OnEnded(Sender);
    // Destroyed on the next turn of the loop: the caller may still be inside the connection.
    QTimer::singleShot(0, Context.get(), [this, id, address] {
      Connections.erase(id);
      // The address count drops by one, for example from 2 to 1, and the entry is removed at zero
      // so that the map keeps only addresses with open connections.
      if (const auto it = PerAddress.find(address); it != PerAddress.end() && --it->second == 0) PerAddress.erase(it);
      if (Freed) Freed();
    });
  };
  Connections.emplace(id, std::move(connection));
  return &result;
}

}  // namespace icq::server
