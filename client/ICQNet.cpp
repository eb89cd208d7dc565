// Reassembly of the server's byte stream into FLAP frames.
#include "client/ICQNet.h"

#include <algorithm>
#include <cstring>

namespace icq {

void TICQNet::Connect() {
  RecvCount = 0;
  HeaderDone = false;
  FlapHeader = TFlapHeader{};
  ++Connects;
  TMySock::Connect();
}

bool TICQNet::StillCurrent(bool HeldAtStart, std::uint32_t Generation) const {
  return Connects == Generation && (!HeldAtStart || Connected());
}

void TICQNet::Fail(const std::string& Message) {
  std::weak_ptr<char> alive = NetLife;
  if (OnError) {
    const TErrorEvent handler = OnError;  // the handler may destroy this object
    handler(this, ProtocolErrorKind, Message);
  }
  if (alive.expired()) return;
  Disconnect();
}

void TICQNet::DataReceived(const std::uint8_t* Buffer, std::uint32_t Len) {
  std::weak_ptr<char> alive = NetLife;
  const bool heldAtStart = Connected();
  const std::uint32_t generation = Connects;
  TMySock::DataReceived(Buffer, Len);
  if (alive.expired() || !StillCurrent(heldAtStart, generation)) return;

  std::uint32_t at = 0;
  while (at < Len) {
    // Take as many bytes as the current header or frame still needs; the outcome is the
    // same as storing them one at a time.
    const std::uint32_t target = HeaderDone ? FlapHeaderSize + FlapHeader.Length : FlapHeaderSize;
    if (RecvCount >= target || target > sizeof RecvBuffer) {
      // Only reachable when the fields were set from outside: start a fresh frame.
      RecvCount = 0;
      HeaderDone = false;
      FlapHeader.Length = 0;
      continue;
    }
    const std::uint32_t take = std::min(target - RecvCount, Len - at);
    std::memcpy(RecvBuffer + RecvCount, Buffer + at, take);
    RecvCount = static_cast<std::uint16_t>(RecvCount + take);
    at += take;

    if (!HeaderDone) {
      if (RecvCount < FlapHeaderSize) continue;
      HeaderDone = true;
      FlapHeader.Marker = RecvBuffer[0];
      FlapHeader.Channel = RecvBuffer[1];
      FlapHeader.Sequence = static_cast<std::uint16_t>(RecvBuffer[2] << 8 | RecvBuffer[3]);
      FlapHeader.Length = static_cast<std::uint16_t>(RecvBuffer[4] << 8 | RecvBuffer[5]);
      if (FlapHeader.Length > MaxFlapDataLength) {
        Fail("Length of received packet exceeds maximum supported by protocol. Len = " +
             std::to_string(FlapHeader.Length));
        return;
      }
    }
    if (RecvCount == FlapHeaderSize + FlapHeader.Length && !FrameComplete(heldAtStart, generation)) return;
  }
}

bool TICQNet::FrameComplete(bool HeldAtStart, std::uint32_t Generation) {
  if (FlapHeader.Marker != FlapMarker) {
    Fail("Received malformed packet");
    return false;
  }
  const TFlapHeader header = FlapHeader;
  const std::uint16_t total = RecvCount;
  FlapHeader.Length = 0;
  RecvCount = 0;
  HeaderDone = false;

  std::weak_ptr<char> alive = NetLife;
  if (OnPacketLog) {
    const TPacketLogEvent handler = OnPacketLog;  // the handler may destroy this object
    handler(this, RecvBuffer, total, true);
  }
  if (alive.expired() || !StillCurrent(HeldAtStart, Generation)) return false;
  if (OnFlapReceived) {
    // Through a copy: the handler may replace the event or destroy this object.
    const TFlapEvent handler = OnFlapReceived;
    handler(header, RecvBuffer + FlapHeaderSize);
  }
  return !alive.expired() && StillCurrent(HeldAtStart, Generation);
}

}  // namespace icq
