// The send queue: bytes accepted for sending that the network has not taken yet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

namespace icq {

/// Largest piece one `Append` queues, and the destination size `Peek` needs.
inline constexpr std::uint32_t NetBlockSize = 8192;

/// One appended piece: exactly the bytes it was given.
struct TNetBlock {
  std::unique_ptr<std::uint8_t[]> Data;
  std::uint16_t Len = 0;   // bytes held, 1 to 8192
  std::uint16_t Sent = 0;  // bytes already sent, 0 to Len
};

/// Unsent bytes of one block, as `Pieces` lists them; valid until the queue changes.
struct TNetPiece {
  const std::uint8_t* Data = nullptr;
  std::uint32_t Len = 0;
};

/// First-in, first-out queue of blocks. Blocks are never merged or split; only the
/// front block can be partly sent; blocks leave only from the front.
class TNetBuffer {
 public:
  TNetBuffer() = default;
  TNetBuffer(const TNetBuffer&) = delete;
  TNetBuffer& operator=(const TNetBuffer&) = delete;
  ~TNetBuffer() = default;

  /// Queues one block at the back. At most the first 8192 bytes are kept; a length of 0
  /// queues nothing.
  void Append(const void* Bytes, std::uint32_t Length);
  /// Copies the unsent bytes of the front block to Destination (at least 8192 bytes) and
  /// returns their count; 0 when the queue is empty.
  std::uint32_t Peek(void* Destination) const;
  /// Counts Count more bytes of the front block as sent (never past its end); returns
  /// whether the front block is finished. True on an empty queue.
  bool Advance(std::uint16_t Count);
  /// Lists the unsent bytes from the front on, one piece per block, for a gathering
  /// write: at most MaxPieces pieces and MaxBytes bytes in all (the last piece may stop
  /// inside its block). Returns the number of pieces filled in Out.
  std::size_t Pieces(TNetPiece* Out, std::size_t MaxPieces, std::size_t MaxBytes) const;
  /// Counts Count bytes, from the front on, as sent: the blocks they finish leave the
  /// queue, and the block they end inside stays at the front, partly sent.
  void Consume(std::size_t Count);
  /// Releases the front block, if any.
  void RemoveFront();
  /// Releases every block, a partly sent front block included.
  void Clear();

  bool Empty() const { return Blocks.empty(); }
  std::size_t BlockCount() const { return Blocks.size(); }
  /// The front block, or nullptr when the queue is empty.
  const TNetBlock* Front() const { return Blocks.empty() ? nullptr : &Blocks.front(); }

 private:
  std::deque<TNetBlock> Blocks;
};

}  // namespace icq
