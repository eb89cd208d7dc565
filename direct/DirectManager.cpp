// The direct-connection manager: peer table, opening and accepting connections, and the
// removal of closed ones.
#include "direct/DirectManager.h"
#include "direct/DirectFrames.h"
#include "net/detail/FireEvent.h"
#include "net/SystemError.h"
#include "net/detail/Runtime.h"

#include <algorithm>
#include <cctype>
#include <unistd.h>

namespace icq {

namespace {

/// Asks the manager to destroy the connections closed since.
constexpr std::uint32_t BuryMessage = WM_USER + 1;

}  // namespace

TDirectManager::TDirectManager() {
  WindowHandle = CreateNotifyWindow([this](TWindowMessage& Message) { HandleMessage(Message); });
  Listener.OnAccept = [this](TListenSock*, int Socket) { HandleAccept(Socket); };
  Listener.OnAcceptPaused = [this](TListenSock*, int Error) { AcceptPaused(Error); };
}

// Accepting stops before the connections go, so none is added during teardown.
TDirectManager::~TDirectManager() {
  Life.End();
  Listener.OnAccept = nullptr;
  Listener.Close();
  DestroyNotifyWindow(WindowHandle);
  // Connections are destroyed without events: take them out first, so that nothing they
  // do while going looks at a half-destroyed list.
  auto clients = std::move(Clients);
  auto closed = std::move(Closed);
  clients.clear();
  closed.clear();
}

bool TDirectManager::Listen() {
  // Behind a proxy nothing listens, and ListenPort reads 0.
  if (ProxyType != ProxyNone) {
    Listener.Close();
    ListenPort = 0;
    return true;
  }
  Listener.Port = ListenPort;
  Listener.RetryDelay = AcceptRetryDelay;
  if (!Listener.Listen()) return false;
  // Reads back the port the listener actually holds.
  ListenPort = Listener.Port;
  return true;
}

void TDirectManager::StopListening() { Listener.Close(); }

std::unique_ptr<TDirectClient> TDirectManager::MakeClient(std::unique_ptr<TMySock> Socket, bool Incoming) {
  auto client = std::make_unique<TDirectClient>(std::move(Socket), Incoming, this);
  // These handlers are how the manager learns of closing and of faults.
  client->OnClosed = [this](TDirectClient* Sender) { ClientClosed(Sender); };
  client->OnError = [this](TDirectClient* Sender, std::uint8_t Kind, const std::string& Message) {
    ClientError(Sender, Kind, Message);
  };
  return client;
}

void TDirectManager::RequestConnection(std::uint32_t UIN) {
  // Only live connections are checked. An incoming one carries UIN 0 until its opening packet is
  // read, so it does not block this request.
  for (const auto& client : Clients) {
    if (client->PeerUIN() == UIN) return;
  }
  auto socket = std::make_unique<TMySock>();
  socket->ProxySettings() = ProxySettings();
  // The connection is listed before `ConnectToPeer`. If it closes at once, `ClientClosed` must
  // find it in Clients.
  Clients.push_back(MakeClient(std::move(socket), false));
  Clients.back()->ConnectToPeer(UIN);
}

bool TDirectManager::OpensTo(std::uint32_t Peer) const {
  TDirectPeer record;
  // This side opens whenever it is not listening, or the peer is unknown or has port 0. Otherwise
  // the lower account number opens: UIN 1000 opens to 2000.
  if (!Listening() || !FindPeer(Peer, record) || record.Port == 0) return true;
  return UIN < Peer;
}

void TDirectManager::AddPeer(std::uint32_t Peer, std::uint32_t Cookie, std::uint32_t ExternalIP,
                             std::uint32_t InternalIP, std::uint16_t Port) {
  // A known peer is updated in place, so the table holds each UIN at most once, and the record's
  // last field keeps its value.
  for (TDirectPeer& record : PeerList) {
    if (record.UIN != Peer) continue;
    record.Cookie = Cookie;
    record.ExternalIP = ExternalIP;
    record.InternalIP = InternalIP;
    record.Port = Port;
    return;
  }
  PeerList.push_back(TDirectPeer{Peer, Cookie, ExternalIP, InternalIP, Port, 0});
}

bool TDirectManager::FindPeer(std::uint32_t Peer, TDirectPeer& Record, std::size_t* Index) const {
  for (std::size_t i = 0; i < PeerList.size(); ++i) {
    if (PeerList[i].UIN != Peer) continue;
    Record = PeerList[i];
    if (Index) *Index = i;
    return true;
  }
  return false;
}

TDirectClient* TDirectManager::FindConnection(std::uint32_t Peer) const {
  for (const auto& client : Clients) {
    // Only established, open connections can carry peer packets.
    if (client->PeerUIN() == Peer && client->Established() && !client->Closed()) return client.get();
  }
  return nullptr;
}

bool TDirectManager::SendPeerPacket(std::uint32_t Peer, const std::string& Payload) {
  TDirectClient* client = FindConnection(Peer);
  // The payload must start with the peer-packet command and fit one frame. True only means it was
  // handed to `SendPacket`, which may still drop it or close.
  if (!client || Payload.empty() || static_cast<std::uint8_t>(Payload[0]) != DirectPeerPacket ||
      Payload.size() > MaxDirectPayload)
    return false;
  TPacketBuffer packet;
  PktReset(packet);
  PktPutBytes(packet, Payload.data(), static_cast<std::uint32_t>(Payload.size()));
  client->SendPacket(packet);
  return true;
}

void TDirectManager::ClientClosed(TDirectClient* Sender) {
  const auto it = std::find_if(Clients.begin(), Clients.end(), [Sender](const auto& c) { return c.get() == Sender; });
  if (it == Clients.end()) return;
  // The connection is inside its own `Close`, so it is parked rather than destroyed. One posted
  // message collects every connection closed before it arrives.
  Closed.push_back(std::move(*it));
  Clients.erase(it);
  if (!BurialPosted) {
    BurialPosted = true;
    PostNotifyMessage(WindowHandle, BuryMessage, 0, 0);
  }
  // Peers whose handshake never finished are not reported as closed.
  if (Sender->Established()) detail::FireEvent(OnDirectClosed, Sender, Sender->PeerUIN());
}

void TDirectManager::ClientError(TDirectClient* Sender, std::uint8_t Kind, const std::string& Message) {
  detail::FireEvent(OnDirectError, Sender, Sender->PeerUIN(), Kind, Message);
}

void TDirectManager::Connected(TDirectClient* Client) {
  detail::FireEvent(OnDirectConnected, Client, Client->PeerUIN(), Client->Incoming());
}

void TDirectManager::HandleAccept(int Socket) {
  // Incoming connections that have not finished their handshake are counted. At the limit, the new
  // descriptor is closed unused.
  const auto pending = std::count_if(Clients.begin(), Clients.end(), [](const auto& c) {
    return c->Incoming() && !c->Established();
  });
  if (static_cast<std::size_t>(pending) >= MaxPendingIncoming) {
    ::close(Socket);
    return;
  }
  auto socket = std::make_unique<TMySock>();
  if (!socket->ClientSocket->Adopt(Socket)) return;
  auto client = MakeClient(std::move(socket), true);
  // An incoming peer gets `HandshakeTimeOut` milliseconds to finish its handshake.
  client->LimitHandshake(HandshakeTimeOut);
  Clients.push_back(std::move(client));
}

void TDirectManager::AcceptPaused(int Error) {
  std::string cause = SystemErrorText(Error);
  // The first letter is lowercased so the cause reads on after the colon.
  if (!cause.empty()) cause[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(cause[0])));
  detail::FireEvent(OnDirectError, nullptr, 0, DirectErrorKind, "Cannot accept connections: " + cause);
}

void TDirectManager::HandleMessage(TWindowMessage& Message) {
  if (Message.Msg != BuryMessage) return;
  // Cleared first, so a connection that closes from here on posts a fresh message.
  BurialPosted = false;
  // Taken out first: destroying a connection fires nothing, but keep the list consistent.
  auto closed = std::move(Closed);
  Closed.clear();
  closed.clear();
  // Their descriptors are free now: a listener that ran short may take the next peer.
  Listener.Resume();
}

}  // namespace icq
