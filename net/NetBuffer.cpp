// The send queue.
#include "net/NetBuffer.h"

#include <algorithm>
#include <cstring>

namespace icq {

void TNetBuffer::Append(const void* Bytes, std::uint32_t Length) {
  if (Length == 0) return;
  // Longer input is cut, not split: appending 10000 bytes queues one 8192-byte block and drops the
  // last 1808, which also keeps Len within its uint16_t.
  Length = std::min(Length, NetBlockSize);
  TNetBlock Block;
  // The buffer is left uninitialised because memcpy fills all Length bytes at once.
  Block.Data = std::make_unique_for_overwrite<std::uint8_t[]>(Length);
  std::memcpy(Block.Data.get(), Bytes, Length);
  Block.Len = static_cast<std::uint16_t>(Length);
  Blocks.push_back(std::move(Block));
}

std::uint32_t TNetBuffer::Peek(void* Destination) const {
  if (Blocks.empty()) return 0;
  const TNetBlock& Front = Blocks.front();
  // A front block that is fully sent but not yet removed gives 0, exactly like an empty queue; the
  // caller has to RemoveFront it.
  if (Front.Sent >= Front.Len) return 0;
  const std::uint32_t Count = Front.Len - Front.Sent;
  std::memcpy(Destination, Front.Data.get() + Front.Sent, Count);
  return Count;
}

bool TNetBuffer::Advance(std::uint16_t Count) {
  if (Blocks.empty()) return true;
  TNetBlock& Front = Blocks.front();
  // The sum is taken in 32 bits so it cannot wrap, then clamped: Sent 8000, Len 8192 and Count 500
  // give 8192, not 8500.
  Front.Sent = static_cast<std::uint16_t>(std::min<std::uint32_t>(Front.Sent + Count, Front.Len));
  return Front.Sent >= Front.Len;
}

std::size_t TNetBuffer::Pieces(TNetPiece* Out, std::size_t MaxPieces, std::size_t MaxBytes) const {
  std::size_t Count = 0;
  for (auto It = Blocks.begin(); It != Blocks.end() && Count < MaxPieces && MaxBytes > 0; ++It) {
    // Finished blocks still waiting at the front give no piece.
    if (It->Sent >= It->Len) continue;
    const std::uint32_t Len = static_cast<std::uint32_t>(std::min<std::size_t>(It->Len - It->Sent, MaxBytes));
    Out[Count++] = TNetPiece{It->Data.get() + It->Sent, Len};
    MaxBytes -= Len;
  }
  return Count;
}

void TNetBuffer::Consume(std::size_t Count) {
  while (Count > 0 && !Blocks.empty()) {
    TNetBlock& Front = Blocks.front();
    const std::size_t Left = static_cast<std::size_t>(Front.Len - Front.Sent);
    // Example: a front block with Len 100 and Sent 30, and a next block with Len 50. Consume(90)
    // finds 70 left in the front and pops it, leaving Count 20, then sets the second block's Sent
    // to 20. A Count past every byte empties the queue.
    if (Count < Left) {
      Front.Sent = static_cast<std::uint16_t>(Front.Sent + Count);
      return;
    }
    Count -= Left;
    Blocks.pop_front();
  }
}

void TNetBuffer::RemoveFront() {
  if (!Blocks.empty()) Blocks.pop_front();
}

void TNetBuffer::Clear() { Blocks.clear(); }

}  // namespace icq
