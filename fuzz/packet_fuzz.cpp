// Fuzz target: a received frame read with every reader, in an order the input chooses.
// Input layout: one byte N, then N bytes of reader choices, then the frame itself.
#include "icqworks/PacketBuffer.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>

#if defined(__SANITIZE_ADDRESS__)
// GCC marks an AddressSanitizer build with __SANITIZE_ADDRESS__; Clang reports it through
// __has_feature instead.
#define FUZZ_WITH_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FUZZ_WITH_ASAN 1
#endif
#endif
#if defined(FUZZ_WITH_ASAN)
#include <sanitizer/asan_interface.h>
#define FUZZ_POISON(addr, size) ASAN_POISON_MEMORY_REGION(addr, size)
#define FUZZ_UNPOISON(addr, size) ASAN_UNPOISON_MEMORY_REGION(addr, size)
#endif
#ifndef FUZZ_POISON
// Without AddressSanitizer the poison macros only evaluate their arguments and do nothing.
#define FUZZ_POISON(addr, size) ((void)(addr), (void)(size))
#define FUZZ_UNPOISON(addr, size) ((void)(addr), (void)(size))
#endif

using namespace icq;

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

void RunReader(TPacketBuffer& Buf, std::uint8_t Choice) {
  const std::uint16_t before = Buf.Len;
  const std::size_t remaining = PktRemaining(Buf);
  std::uint16_t type = 0;
  std::size_t taken = 0;
  // The choice's remainder picks the reader; for the integer readers its high nibble gives the
  // byte count.
  switch (Choice % 11) {
    case 0: PktGetBE(Buf, static_cast<std::uint8_t>(Choice >> 4)); break;
    case 1: PktGetLE(Buf, static_cast<std::uint8_t>(Choice >> 4)); break;
    case 2: taken = PktGetStr(Buf, static_cast<std::uint16_t>(Choice * 37)).size(); break;
    case 3: taken = PktGetStr8(Buf).size(); break;
    case 4: taken = PktGetStr16(Buf).size(); break;
    case 5: taken = PktGetStr32LE(Buf).size(); break;
    case 6: taken = PktGetLNTS(Buf).size(); break;
    case 7: taken = PktGetTLVStr(Buf, type).size(); break;
    case 8: PktSkipTLV(Buf, type); break;
    case 9: {
      TSnacHeader header;
      PktGetSnac(Buf, header);
      break;
    }
    // The jump is the only step allowed to move the position backwards or past End, so the
    // position check below skips it.
    default: Buf.Len = static_cast<std::uint16_t>(Choice * 33); break;  // jump anywhere
  }
  Check(taken <= remaining);
  // Once the position is already past End (after a jump), a reader must leave it where it is.
  if (Choice % 11 != 10) Check(Buf.Len >= before && Buf.Len <= std::max<std::size_t>(before, Buf.End));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  if (Size == 0) return 0;
  // The program is cut to the input's length. For example, Data[0] = 200 with Size = 10 gives 9
  // steps and an empty frame.
  const std::size_t steps = std::min<std::size_t>(Data[0], Size - 1);
  const std::uint8_t* program = Data + 1;
  const std::uint8_t* frame = program + steps;
  const std::size_t frameSize = Size - 1 - steps;

  auto buf = std::make_unique<TPacketBuffer>();
  PktLoad(*buf, frame, frameSize);
  // The capacity past the loaded bytes is poisoned, so any read beyond the frame traps.
  FUZZ_POISON(buf->Data + buf->End, PacketCapacity - buf->End);
  for (std::size_t i = 0; i < steps; ++i) RunReader(*buf, program[i]);
  FUZZ_UNPOISON(buf->Data, PacketCapacity);
  return 0;
}
