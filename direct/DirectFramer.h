// The direct-connection framer: fed the bytes of a peer connection, it hands out whole frames.
#pragma once

#include <cstddef>
#include <cstdint>

namespace icq {

/// Largest payload a direct frame may declare.
inline constexpr std::uint16_t MaxDirectPayload = 8192;
/// The little-endian payload length that opens every direct frame.
inline constexpr std::size_t DirectLengthSize = 2;

/// How a call of `TDirectFramer::Feed` ended.
enum class TDirectFrameStatus : std::uint8_t {
  NeedMore,  ///< every byte given was taken; the frame is not complete yet
  Frame,     ///< a frame is complete: `Frame`, `FrameSize` and `Payload` show it
  TooLong,   ///< the length word declares more than `MaxDirectPayload` bytes
};

/// Cuts a peer connection's byte stream into frames (2-byte little-endian payload length,
/// then the payload), whatever the sizes of the pieces it is fed in. It does no I/O and
/// allocates nothing: one fixed area holds the frame being received.
///
/// `Feed` takes bytes up to the end of the next frame or a refusal and says how many it
/// took, so that the caller may act on each frame (or stop) before the next byte is taken.
/// After `TooLong` it takes nothing more and reports it again until `Reset`.
class TDirectFramer {
 public:
  /// Takes bytes from Bytes (Len of them) up to the end of the next frame or a refusal;
  /// Used is set to the number taken.
  TDirectFrameStatus Feed(const std::uint8_t* Bytes, std::size_t Len, std::size_t& Used);
  /// Starts afresh at a frame's first byte (and forgets a refusal).
  void Reset();

  /// After `Frame`: the whole frame as received (length bytes first), `FrameSize` bytes,
  /// and its payload, `PayloadLength` bytes. Valid until the next `Feed` or `Reset`.
  const std::uint8_t* Frame() const { return Area; }
  std::size_t FrameSize() const { return DirectLengthSize + Length; }
  const std::uint8_t* Payload() const { return Area + DirectLengthSize; }
  std::uint16_t PayloadLength() const { return Length; }

  /// Bytes of the frame being received so far (0 between frames).
  std::size_t Buffered() const { return Count; }
  /// `TooLong` was reported and `Reset` has not been called since.
  bool Refused() const { return Refusal; }

 private:
  std::uint8_t Area[DirectLengthSize + MaxDirectPayload] = {};
  std::size_t Count = 0;
  std::uint16_t Length = 0;
  bool Refusal = false;
};

}  // namespace icq
