// Reading a received command field by field, where every field must lie whole within the data.
#pragma once

#include "icqworks/PacketBuffer.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace icq::detail {

/// Reads with the packet readers, and notices the first field that the received data
/// (or the readers' bound) cuts short: from then on `Ok` is false and every read gives
/// 0 or the empty string without moving. A handler reads what it needs, then checks
/// `Ok` once before it acts.
class TFieldReader {
 public:
  explicit TFieldReader(TPacketBuffer& Buf) : Buf(Buf) {}

  bool Ok() const { return Whole; }
  std::size_t Remaining() const { return Whole ? PktRemaining(Buf) : 0; }

  std::uint32_t BE(std::uint8_t Size) { return Integer(Size, true); }
  std::uint32_t LE(std::uint8_t Size) { return Integer(Size, false); }

  void Skip(std::size_t Count) {
    if (!Fits(Count)) return;
    Buf.Len = static_cast<std::uint16_t>(Buf.Len + Count);
  }

  /// The next Count bytes as a view into the received data (valid while the buffer
  /// holds this frame): no copy. The string forms below copy the same bytes.
  std::string_view BytesView(std::size_t Count) {
    if (!Fits(Count)) return {};
    const std::string_view value = PktViewStr(Buf, static_cast<std::uint16_t>(Count));
    if (value.size() != Count) {
      Fail();
      return {};
    }
    return value;
  }
  std::string Bytes(std::size_t Count) { return std::string(BytesView(Count)); }

  /// 1-byte length, then the bytes.
  std::string_view Str8View() { return BytesView(BE(1)); }
  std::string Str8() { return std::string(Str8View()); }
  /// 32-bit little-endian length, then the bytes.
  std::string_view Str32LEView() { return BytesView(LE(4)); }
  std::string Str32LE() { return std::string(Str32LEView()); }
  /// 16-bit little-endian length counting a terminating zero, the text, the zero. The
  /// text is returned without it; a missing terminator at the very end is forgiven.
  std::string_view LNTSView() {
    const std::uint32_t length = LE(2);
    if (length == 0) return {};
    const std::string_view text = BytesView(length - 1);
    if (Whole && PktRemaining(Buf) > 0) ++Buf.Len;
    return text;
  }
  std::string LNTS() { return std::string(LNTSView()); }

  /// Lets nothing past the next Count bytes be read (within what was received); false,
  /// and the reader failed, when fewer remain.
  bool Limit(std::size_t Count) {
    if (!Fits(Count)) return false;
    Buf.End = static_cast<std::uint16_t>(Buf.Len + Count);
    return true;
  }

 private:
  bool Fits(std::size_t Count) {
    if (Whole && Count <= PktRemaining(Buf)) return true;
    Fail();
    return false;
  }
  void Fail() { Whole = false; }
  std::uint32_t Integer(std::uint8_t Size, bool BigEndian) {
    if (!Fits(Size)) return 0;
    const std::uint16_t before = Buf.Len;
    const std::uint32_t value = BigEndian ? PktGetBE(Buf, Size) : PktGetLE(Buf, Size);
    if (Buf.Len != before + Size) Fail();
    return value;
  }

  TPacketBuffer& Buf;
  bool Whole = true;
};

}  // namespace icq::detail
