// The server connection: a proxy-capable socket that cuts the received stream into FLAP frames.
#pragma once

#include "icqworks/PacketBuffer.h"
#include "net/MySocket.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace icq {

/// Largest data length a received frame may declare; a longer one is refused.
inline constexpr std::uint16_t MaxFlapDataLength = 8192;

/// Error kind of the frame stream (and of the login reply).
inline constexpr std::uint8_t ProtocolErrorKind = 4;

/// The header of a received FLAP frame: Marker and Channel as received, Sequence and
/// Length in host order.
struct TFlapHeader {
  std::uint8_t Marker = 0;
  std::uint8_t Channel = 0;
  std::uint16_t Sequence = 0;
  std::uint16_t Length = 0;
};

/// The connection to the ICQ server. Everything of `TMySock`, plus the reassembly of the
/// received byte stream into frames, whatever the sizes of the pieces it arrives in.
///
/// Each complete frame is first reported by `OnPacketLog` (the whole frame as received,
/// Incoming true), then handed to `OnFlapReceived`. A frame declaring more than 8192 data
/// bytes, or a complete frame whose first byte is not 0x2A, raises `OnError` (kind 4) and
/// closes the connection; the rest of that read is dropped.
///
/// The handlers of `OnPacketLog` and `OnFlapReceived` may send, close the connection,
/// start a new one, or destroy this object (or its owner). Once a handler has closed or
/// restarted the connection, the rest of the bytes read from the old connection is
/// dropped: they never reach the frames of the new one. After a destruction nothing of
/// the object is touched.
class TICQNet : public TMySock {
 public:
  /// Header is a copy that belongs to the call; Body points to its Length data bytes and
  /// is valid only during the call.
  using TFlapEvent = std::function<void(const TFlapHeader& Header, const std::uint8_t* Body)>;

  /// The frame being received, from its first header byte on.
  std::uint8_t RecvBuffer[FlapHeaderSize + MaxFlapDataLength] = {};
  /// Bytes of the current frame received so far.
  std::uint16_t RecvCount = 0;
  /// The current frame's header, once its first 6 bytes are in.
  TFlapHeader FlapHeader;
  /// `FlapHeader` holds the current frame's header.
  bool HeaderDone = false;
  /// A complete, well-formed frame.
  TFlapEvent OnFlapReceived;

  /// Reassembles frames from the chunk (after the default handling, `OnReceive`).
  void DataReceived(const std::uint8_t* Buffer, std::uint32_t Len) override;
  /// Starts the reassembly afresh, then connects.
  void Connect() override;

 private:
  /// A frame is complete in `RecvBuffer`: checks its marker, logs it and hands it on.
  /// False when the rest of the chunk must be dropped.
  bool FrameComplete(bool HeldAtStart, std::uint32_t Generation);
  /// After an event that left the object alive: the connection the chunk came from is
  /// still the current one.
  bool StillCurrent(bool HeldAtStart, std::uint32_t Generation) const;
  /// Raises `OnError`(4, Message) and, unless the handler destroyed the object, closes.
  void Fail(const std::string& Message);

  /// Counts calls of `Connect`.
  std::uint32_t Connects = 0;
  /// Expires when the object is destroyed.
  std::shared_ptr<char> NetLife = std::make_shared<char>();
};

}  // namespace icq
