// The client's direct-connection manager: attaching it, and what the client announces of it.
#include "client/Client.h"
#include "icqworks/LoggedInRequests.h"
#include "net/ClSock.h"

namespace icq {

void TICQClient::SetDirectManager(std::unique_ptr<TDirectManager> Manager) {
  DirectManager = std::move(Manager);
  if (!DirectManager) return;
  DirectManager->UIN = UIN;
  DirectManager->ProxySettings() = ProxySettings();
}

void TICQClient::PrepareDirectManager() {
  if (!DirectManager) return;
  DirectManager->UIN = UIN;
  DirectManager->ProxySettings() = ProxySettings();
  // Peers read the cookie back from the server's notification with its bytes the other
  // way round from how the status announcement writes them: keep it as they will hold it.
  DirectManager->DirectCookie = Swap32(DirectCookie);
  // With a proxy the manager does not listen, and announces port 0.
  if (ProxyType != ProxyNone || !DirectManager->Listening()) DirectManager->Listen();
}

void TICQClient::BuildStatusFrame(TPacketBuffer& Buf, std::uint32_t NewStatus) {
  if (!DirectManager) {
    BuildSetStatus(Buf, NewStatus, 0, 0, 0, ProxyType, Seq);
    return;
  }
  const std::uint16_t port = ProxyType == ProxyNone ? DirectManager->ListenPort : 0;
  BuildSetStatus(Buf, NewStatus, LocalAddress(), port, DirectCookie, ProxyType, Seq);
}

}  // namespace icq
