// The server's connections: socket events, frame splitting, closing and deferred removal.
#include "tools/server/Connection.h"

#include "tools/server/Answers.h"

#include <QHostAddress>
#include <QObject>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>

namespace icq::server {
namespace {

/// Bytes read per read call and the most the socket buffers for us.
constexpr qint64 ReadChunk = 16 * 1024;
constexpr qint64 ReadBufferSize = 64 * 1024;

/// Where a command's request id lies in its frame: after the frame header (6 bytes) and
/// the family, subtype and flags (6 bytes).
constexpr std::size_t RequestIdAt = 12;
constexpr std::size_t RequestIdEnd = RequestIdAt + 4;

void PutRequestId(std::string& Frame, std::uint32_t ReqID) {
  for (std::size_t i = 0; i < 4; ++i) Frame[RequestIdAt + i] = static_cast<char>(ReqID >> (24 - 8 * i) & 0xFF);
}

}  // namespace

void LogLine(const std::string& Text) {
  std::fprintf(stderr, "%s\n", Text.c_str());
  std::fflush(stderr);
}

TConnection::TConnection(QTcpSocket* Socket, std::string Service, std::uint64_t Id)
    : Seq(static_cast<std::uint16_t>(QRandomGenerator::global()->bounded(0x8000))),
      Socket(Socket),
      Number(Id),
      Context(std::make_unique<QObject>()) {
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
  QObject::connect(Socket, &QTcpSocket::readyRead, Context.get(), [this] { Read(); });
  QObject::connect(Socket, &QTcpSocket::disconnected, Context.get(), [this] {
    if (!Ended) Log("disconnected");
    Ended = true;
    Finish();
  });
  Log("connected");
  Send(BuildGreeting(Seq));
  if (Socket->bytesAvailable() > 0) Read();
}

void TConnection::Send(const std::string& Frame) {
  if (Ended) return;
  if (Frame.size() >= RequestIdEnd && Frame[1] == 2 && Frame.compare(RequestIdAt, 4, std::string(4, '\0')) == 0) {
    std::string notice = Frame;
    PutRequestId(notice, NextNoticeId());
    Socket->write(notice.data(), static_cast<qint64>(notice.size()));
    return;
  }
  Socket->write(Frame.data(), static_cast<qint64>(Frame.size()));
}

void TConnection::Reply(std::string Frame, std::uint32_t ReqID) {
  if (Ended) return;
  if (Frame.size() >= RequestIdEnd && Frame[1] == 2) PutRequestId(Frame, ReqID);
  Socket->write(Frame.data(), static_cast<qint64>(Frame.size()));
}

std::uint32_t TConnection::NextNoticeId() {
  Notices = Notices >= 0x7FFFFFFF ? 1 : Notices + 1;
  return 0x80000000u | Notices;
}

void TConnection::Close(const std::string& Reason) {
  if (Ended) return;
  Ended = true;
  Log("closed: " + Reason);
  Socket->disconnectFromHost();
  if (Socket->state() == QAbstractSocket::UnconnectedState) Finish();
}

void TConnection::Abort(const std::string& Reason) {
  if (Ended) return;
  Ended = true;
  Log("closed: " + Reason);
  Socket->abort();
  Finish();
}

void TConnection::Log(const std::string& Text) const { LogLine(Prefix + Text); }

std::string TConnection::PeerAddress() const {
  bool ok = false;
  const quint32 v4 = Socket->peerAddress().toIPv4Address(&ok);
  return ok ? QHostAddress(v4).toString().toStdString() : Socket->peerAddress().toString().toStdString();
}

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
      if (OnFrame) OnFrame(*this, frame);
      if (Ended) return;
    }
  }
}

void TConnection::Finish() {
  if (Notified) return;
  Notified = true;
  if (OnClosed) OnClosed(*this);
}

TConnectionSet::TConnectionSet(std::string Service) : Service(std::move(Service)), Context(std::make_unique<QObject>()) {}

TConnectionSet::~TConnectionSet() {
  Context.reset();
  for (auto& [id, connection] : Connections) connection->OnClosed = nullptr;
  Connections.clear();
}

TConnection* TConnectionSet::Find(std::uint64_t Id) {
  const auto it = Connections.find(Id);
  return it == Connections.end() || it->second->Closed() ? nullptr : it->second.get();
}

TConnection& TConnectionSet::Add(QTcpSocket* Socket) {
  const std::uint64_t id = NextId++;
  auto connection = std::make_unique<TConnection>(Socket, Service, id);
  TConnection& result = *connection;
  result.OnClosed = [this, id](TConnection& Sender) {
    if (OnEnded) OnEnded(Sender);
    // Destroyed on the next turn of the loop: the caller may still be inside the connection.
    QTimer::singleShot(0, Context.get(), [this, id] { Connections.erase(id); });
  };
  Connections.emplace(id, std::move(connection));
  return result;
}

}  // namespace icq::server
