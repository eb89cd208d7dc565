// The send queue.
#include "net/NetBuffer.h"

#include <algorithm>
#include <cstring>

namespace icq {

void TNetBuffer::Append(const void* Bytes, std::uint32_t Length) {
  if (Length == 0) return;
  Length = std::min(Length, NetBlockSize);
  TNetBlock Block;
  Block.Data = std::make_unique_for_overwrite<std::uint8_t[]>(Length);
  std::memcpy(Block.Data.get(), Bytes, Length);
  Block.Len = static_cast<std::uint16_t>(Length);
  Blocks.push_back(std::move(Block));
}

std::uint32_t TNetBuffer::Peek(void* Destination) const {
  if (Blocks.empty()) return 0;
  const TNetBlock& Front = Blocks.front();
  if (Front.Sent >= Front.Len) return 0;
  const std::uint32_t Count = Front.Len - Front.Sent;
  std::memcpy(Destination, Front.Data.get() + Front.Sent, Count);
  return Count;
}

bool TNetBuffer::Advance(std::uint16_t Count) {
  if (Blocks.empty()) return true;
  TNetBlock& Front = Blocks.front();
  Front.Sent = static_cast<std::uint16_t>(std::min<std::uint32_t>(Front.Sent + Count, Front.Len));
  return Front.Sent >= Front.Len;
}

void TNetBuffer::RemoveFront() {
  if (!Blocks.empty()) Blocks.pop_front();
}

void TNetBuffer::Clear() { Blocks.clear(); }

}  // namespace icq
