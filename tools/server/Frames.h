// The server's frame splitter: cuts a connection's byte stream into checked frames.
#pragma once

#include "icqworks/FlapSplitter.h"
#include "icqworks/PacketBuffer.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace icq::server {

/// Largest data length a frame may announce: a whole frame fits in one packet record.
inline constexpr std::uint16_t MaxFrameData = PacketCapacity - FlapHeaderSize;
/// Highest channel a client uses (1 sign-on, 2 commands, 3 errors, 4 close, 5 keep-alive).
inline constexpr std::uint8_t MaxChannel = 5;

/// One frame cut from the stream. Data views the splitter's buffer: it stays valid until
/// the next call to Append or Next.
struct TFrame {
  std::uint8_t Channel = 0;
  std::uint16_t Sequence = 0;
  std::string_view Data;
};

enum class TFrameStatus { Frame, NeedMore, Malformed };

/// Accumulates received bytes and hands out whole frames. The marker, the channel and the
/// announced length are checked as soon as a header is complete, so a bad header is seen
/// before its data arrives. After Malformed the stream is given up: every later call
/// returns Malformed again. At most one frame and one read are buffered.
class TFrameSplitter {
 public:
  void Append(std::string_view Bytes);
  /// The next whole frame (Frame), or NeedMore, or Malformed with Reason set.
  TFrameStatus Next(TFrame& Frame);
  /// Why the stream was given up ("wrong marker", "length 9000 too large", ...).
  const std::string& Reason() const { return Why; }

 private:
  /// The shared splitter with the server's rules.
  TFlapSplitter Frames{TFlapRules{MaxFrameData, true, 1, MaxChannel}};
  /// The bytes appended and not yet fed to the splitter, from Consumed on.
  std::string Input;
  std::size_t Consumed = 0;
  std::string Why;
};

}  // namespace icq::server
