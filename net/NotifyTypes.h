// The few runtime types that the sockets and the timer show in their public members.
#pragma once

#include <cstdint>
#include <vector>

namespace icq {

/// Handle of a notification sink; 0 is never a valid handle.
using TWindowHandle = std::uint32_t;
inline constexpr TWindowHandle NoWindow = 0;

/// One notification, handed by reference to a sink's handler.
///
/// `Result` is 0 when the handler is called; a handler may set it (nothing reads it back
/// on this platform, it is kept for handlers written against the message contract).
struct TWindowMessage {
  std::uint32_t Msg = 0;
  std::uint32_t WParam = 0;
  std::uint32_t LParam = 0;
  std::uint32_t Result = 0;
};

/// Addresses found by a lookup: IPv4, network byte order, in the resolver's order.
struct THostEntry {
  std::vector<std::uint32_t> Addresses;
};

}  // namespace icq
