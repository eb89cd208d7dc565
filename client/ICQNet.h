// The server connection: a proxy-capable socket that cuts the received stream into FLAP frames.
#pragma once

#include "icqworks/FlapSplitter.h"
#include "net/LifeGuard.h"
#include "net/MySocket.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace icq {

/// Error kind of the frame stream (and of the login reply).
inline constexpr std::uint8_t ProtocolErrorKind = 4;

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

  /// A complete, well-formed frame.
  TFlapEvent OnFlapReceived;

  /// Reassembles frames from the chunk (after the default handling, `OnReceive`).
  void DataReceived(const std::uint8_t* Buffer, std::uint32_t Len) override;
  /// Starts the reassembly afresh, then connects.
  void Connect() override;

  /// The reassembly of the current connection's stream, to look at.
  const TFlapSplitter& Splitter() const { return Frames; }

 private:
  /// Raises `OnError`(4, Message) and, unless the handler destroyed the object, closes.
  void Fail(const std::string& Message);

  /// Cuts the received stream into frames, with the client's rules (the defaults).
  TFlapSplitter Frames;
  /// Expires when the object is destroyed.
  TLifeGuard Life;
  /// Expires when the object is destroyed or the next connection starts: the bytes of a
  /// chunk stop reaching the frames once it has.
  std::optional<TLifeGuard> StreamLife{std::in_place};
};

}  // namespace icq
