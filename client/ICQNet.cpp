// Reassembly of the server's byte stream into FLAP frames.
#include "client/ICQNet.h"

#include "net/detail/FireEvent.h"

namespace icq {

void TICQNet::Connect() {
  Frames.Reset();
  StreamLife.emplace();  // what is left of a chunk of the previous connection is dropped
  TMySock::Connect();
}

void TICQNet::Fail(const std::string& Message) {
  if (!detail::Fire(Life, OnError, this, ProtocolErrorKind, Message)) return;
  Disconnect();
}

void TICQNet::DataReceived(const std::uint8_t* Buffer, std::uint32_t Len) {
  const TLifeGuard::TWatch stream = StreamLife->Watch();
  const bool heldAtStart = Connected();
  // The connection the chunk came from is still the current one, and still open if it was.
  auto current = [&] { return stream.Alive() && (!heldAtStart || Connected()); };
  TMySock::DataReceived(Buffer, Len);
  if (!current()) return;
  // Bytes fed after a refusal without a new Connect (the connection is being closed):
  // they start a new frame, as after Connect.
  if (Frames.Refused()) Frames.Reset();

  std::uint32_t at = 0;
  while (at < Len) {
    std::size_t used = 0;
    const TFlapStatus status = Frames.Feed(Buffer + at, Len - at, used);
    at += static_cast<std::uint32_t>(used);
    switch (status) {
      case TFlapStatus::NeedMore:
        return;
      case TFlapStatus::TooLong:
        Fail("Length of received packet exceeds maximum supported by protocol. Len = " +
             std::to_string(Frames.Header().Length));
        return;
      case TFlapStatus::WrongMarker:
      case TFlapStatus::BadChannel:  // the client's rules accept every channel
        Fail("Received malformed packet");
        return;
      case TFlapStatus::Frame:
        break;
    }
    const TFlapHeader header = Frames.Header();
    if (!detail::Fire(Life, OnPacketLog, this, Frames.Frame(), static_cast<std::uint32_t>(Frames.FrameSize()), true) ||
        !current()) {
      return;
    }
    if (!detail::Fire(Life, OnFlapReceived, header, Frames.Data()) || !current()) return;
  }
}

}  // namespace icq
