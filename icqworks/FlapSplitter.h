// The FLAP frame splitter: fed the bytes of a stream, it hands out whole, checked frames.
#pragma once

#include "icqworks/PacketBuffer.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace icq {

/// Largest data length a received frame may declare, and the most a splitter can hold.
inline constexpr std::uint16_t MaxFlapDataLength = 8192;

/// The header of a received FLAP frame: Marker and Channel as received, Sequence and
/// Length in host order.
struct TFlapHeader {
  std::uint8_t Marker = 0;
  std::uint8_t Channel = 0;
  std::uint16_t Sequence = 0;
  std::uint16_t Length = 0;
};

/// What a frame must satisfy. The defaults are the client's: any channel, at most 8192
/// data bytes, and the marker judged only once the frame as declared is complete.
struct TFlapRules {
  /// Largest accepted data length; values above `MaxFlapDataLength` count as that.
  std::uint16_t MaxDataLength = MaxFlapDataLength;
  /// Judge the marker as soon as the header is in, before any data byte is taken.
  bool MarkerInHeader = false;
  /// Accepted channels, judged when the header is in.
  std::uint8_t MinChannel = 0;
  std::uint8_t MaxChannel = 0xFF;
};

/// How a call of `TFlapSplitter::Feed` ended.
enum class TFlapStatus : std::uint8_t {
  NeedMore,     ///< every byte given was taken; the frame is not complete yet
  Frame,        ///< a frame is complete: `Header`, `Frame` and `Data` show it
  TooLong,      ///< the header declares more than `MaxDataLength` data bytes
  WrongMarker,  ///< the first byte is not 0x2A
  BadChannel,   ///< the channel is outside the accepted range
};

/// Cuts a byte stream into FLAP frames, whatever the sizes of the pieces it is fed in.
/// It does no I/O. One area holds the frame being received; it is allocated at the first
/// byte fed, once for the splitter's life, so a connection that sends nothing costs only
/// the splitter itself.
///
/// `Feed` takes bytes until a frame is complete or refused, and says how many it took;
/// the caller feeds the rest afterwards, so it may act on each frame (or stop) before the
/// next byte is taken. Checks run as early as the rules say: the length, channel and (with
/// `MarkerInHeader`) the marker at the sixth byte of a frame, otherwise the marker when the
/// declared frame is complete. After a refusal the splitter takes nothing more and
/// reports the same refusal until `Reset`; `Header` then shows the refused header.
class TFlapSplitter {
 public:
  explicit TFlapSplitter(const TFlapRules& Rules = {});

  /// Takes bytes from Bytes (Len of them) up to the end of the next frame or the first
  /// refusal; Used is set to the number taken.
  TFlapStatus Feed(const std::uint8_t* Bytes, std::size_t Len, std::size_t& Used);
  /// Starts afresh at a frame's first byte (and forgets a refusal).
  void Reset();

  /// The last header read; after `Frame`, the header of that frame.
  const TFlapHeader& Header() const { return Head; }
  /// After `Frame`: the whole frame as received (header in wire order, then the data),
  /// `FrameSize` bytes, and its data, `Header().Length` bytes. Valid until the next `Feed`
  /// or `Reset`.
  const std::uint8_t* Frame() const { return Area.get(); }
  std::size_t FrameSize() const { return FlapHeaderSize + std::size_t{Head.Length}; }
  const std::uint8_t* Data() const { return Area ? Area.get() + FlapHeaderSize : nullptr; }

  /// Bytes of the frame being received so far (0 between frames).
  std::size_t Buffered() const { return Count; }
  /// The header of the frame being received is in.
  bool HeaderDone() const { return HaveHeader; }
  /// A refusal was reported and `Reset` has not been called since.
  bool Refused() const { return Refusal != TFlapStatus::NeedMore; }

 private:
  /// The header is complete in `Area`: reads it and judges what the rules judge there.
  TFlapStatus HeaderIn();

  TFlapRules Rules;
  /// Room for a header and `Rules.MaxDataLength` data bytes, once something is fed.
  std::unique_ptr<std::uint8_t[]> Area;
  std::size_t Count = 0;
  bool HaveHeader = false;
  TFlapHeader Head;
  TFlapStatus Refusal = TFlapStatus::NeedMore;
};

}  // namespace icq
