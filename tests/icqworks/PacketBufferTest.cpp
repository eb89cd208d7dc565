// Writers and readers of the packet record: byte-exact output, read bounds, received ends.
#include "icqworks/PacketBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
// Exercises the packet record's writers and readers. Writers must produce exact bytes; when the
// record lacks room, they must write nothing, keep Len and set Overflow. Readers must stay inside
// the received end and the record's read bound. Len is the write length while building and the
// read position after PktLoad, which records in End how many bytes were received. Under
// AddressSanitizer the bytes past End are poisoned, so any overreach aborts the test. The
// UnloadedBuffer tests set Len by hand to probe the bound around position 8100.
#define CALDRIN_POISON(addr, size) ASAN_POISON_MEMORY_REGION(addr, size)
#define CALDRIN_UNPOISON(addr, size) ASAN_UNPOISON_MEMORY_REGION(addr, size)
#else
// Without AddressSanitizer the macros only evaluate their arguments, so overreads are caught only
// through the returned values and Len.
#define CALDRIN_POISON(addr, size) ((void)(addr), (void)(size))
#define CALDRIN_UNPOISON(addr, size) ((void)(addr), (void)(size))
#endif

using namespace icq;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Parses pairs of hex digits and skips spaces. Letters of either case work because OR with 0x20
// lowercases them. Every pair must be complete, since the second digit is read without a check.
Bytes Hex(const char* text) {
  Bytes out;
  auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  for (const char* p = text; *p;) {
    if (*p == ' ') { ++p; continue; }
    out.push_back(static_cast<std::uint8_t>(nibble(p[0]) * 16 + nibble(p[1])));
    p += 2;
  }
  return out;
}

// Returns the first Len bytes, which is everything the writers have produced so far.
Bytes Written(const TPacketBuffer& Buf) { return Bytes(Buf.Data, Buf.Data + Buf.Len); }

// A loaded buffer whose bytes past the received end are poisoned, so that a reader that
// takes one byte too many is caught by AddressSanitizer.
class LoadedBuffer {
 public:
  // The record lives on the heap. After loading, the bytes from End up to PacketCapacity are
  // poisoned, so any access there is reported.
  explicit LoadedBuffer(const Bytes& Frame) : buf_(std::make_unique<TPacketBuffer>()) {
    PktLoad(*buf_, Frame.data(), Frame.size());
    CALDRIN_POISON(buf_->Data + buf_->End, PacketCapacity - buf_->End);
  }
  // Makes the whole record addressable again before the unique_ptr releases it.
  ~LoadedBuffer() { CALDRIN_UNPOISON(buf_->Data, PacketCapacity); }
  LoadedBuffer(const LoadedBuffer&) = delete;
  LoadedBuffer& operator=(const LoadedBuffer&) = delete;
  TPacketBuffer& operator*() { return *buf_; }
  TPacketBuffer* operator->() { return buf_.get(); }

 private:
  std::unique_ptr<TPacketBuffer> buf_;
};

// ---- Writers ----

struct WriterCase {
  const char* name;
  std::function<void(TPacketBuffer&)> write;
  const char* expected;
};

// Each case starts from a reset buffer, so the expected bytes are the entire output. For example,
// a two-byte big-endian write of 0x12345678 keeps only the low 16 bits, 56 78. Uin8 writes a count
// byte and then the decimal digits as ASCII, so 0 becomes 01 30 and 4294967295 takes 11 bytes.
TEST(PacketWriters, WriteExactBytes) {
  const std::string s300(300, 'x');
  const WriterCase cases[] = {
      {"BE size 2 takes the low bytes", [](auto& b) { PktPutBE(b, 0x12345678, 2); }, "56 78"},
      {"LE size 2", [](auto& b) { PktPutLE(b, 0x12345678, 2); }, "78 56"},
      {"BE size 1", [](auto& b) { PktPutBE(b, 0x12345678, 1); }, "78"},
      {"BE size 4", [](auto& b) { PktPutBE(b, 0x12345678, 4); }, "12 34 56 78"},
      {"LE size 4", [](auto& b) { PktPutLE(b, 0x12345678, 4); }, "78 56 34 12"},
      {"LNTS empty", [](auto& b) { PktPutLNTS(b, ""); }, "00 00"},
      {"LNTS ab", [](auto& b) { PktPutLNTS(b, "ab"); }, "03 00 61 62 00"},
      {"Str8", [](auto& b) { PktPutStr8(b, "abc"); }, "03 61 62 63"},
      {"Str keeps zero bytes", [](auto& b) { PktPutStr(b, std::string("a\0b", 3)); }, "61 00 62"},
      {"Str empty", [](auto& b) { PktPutStr(b, ""); }, ""},
      {"Bytes count 0", [](auto& b) { PktPutBytes(b, "zz", 0); }, ""},
      {"Uin8", [](auto& b) { PktPutUin8(b, 12345678); }, "08 31 32 33 34 35 36 37 38"},
      {"Uin8 max", [](auto& b) { PktPutUin8(b, 4294967295u); }, "0A 34 32 39 34 39 36 37 32 39 35"},
      {"Uin8 zero", [](auto& b) { PktPutUin8(b, 0); }, "01 30"},
      {"Uin8 odd digits", [](auto& b) { PktPutUin8(b, 100000009); }, "09 31 30 30 30 30 30 30 30 39"},
      {"Uin8 two digits", [](auto& b) { PktPutUin8(b, 10); }, "02 31 30"},
      {"Uin8 three digits", [](auto& b) { PktPutUin8(b, 999); }, "03 39 39 39"},
      {"TLV int", [](auto& b) { PktPutTLVInt(b, 0x16, 2, 0x010A); }, "00 16 00 02 01 0A"},
      {"TLV str", [](auto& b) { PktPutTLVStr(b, 0x0F, "en"); }, "00 0F 00 02 65 6E"},
      {"TLV bytes", [](auto& b) { PktPutTLVBytes(b, 0x06, 3, "\x01\x02\x03"); }, "00 06 00 03 01 02 03"},
      {"SNAC", [](auto& b) { PktPutSnac(b, 0x17, 0x04, 0x8000, 0x10002); }, "00 17 00 04 80 00 00 01 00 02"},
  };
  for (const auto& c : cases) {
    TPacketBuffer buf;
    PktReset(buf);
    c.write(buf);
    EXPECT_EQ(Written(buf), Hex(c.expected)) << c.name;
    EXPECT_FALSE(buf.Overflow) << c.name;
  }
}

// The length byte is 300 modulo 256 = 44 = 0x2C, yet all 300 bytes follow, so Len is 301.
TEST(PacketWriters, Str8OfLongTextWritesLengthModulo256AndEveryByte) {
  TPacketBuffer buf;
  PktReset(buf);
  PktPutStr8(buf, std::string(300, 'x'));
  ASSERT_EQ(buf.Len, 301);
  EXPECT_EQ(buf.Data[0], 0x2C);
  EXPECT_EQ(buf.Data[300], 'x');
}

// Short strings are copied in fixed-size moves: every length writes its bytes and
// nothing around them.
TEST(PacketWriters, Str8OfEveryShortLengthWritesExactlyItsBytes) {
  // The record is pre-filled with 0xEE and a 0x77 byte comes before the string, with distinct
  // letters in the text. A copy that overruns by even one byte then shows at Data[2 + n], and a
  // misplaced byte breaks the comparison.
  for (std::size_t n = 0; n <= 40; ++n) {
    std::string text(n, '\0');
    for (std::size_t i = 0; i < n; ++i) text[i] = static_cast<char>('A' + i);
    TPacketBuffer buf;
    std::memset(buf.Data, 0xEE, sizeof buf.Data);
    PktReset(buf);
    PktPutBE(buf, 0x77, 1);
    PktPutStr8(buf, text);
    ASSERT_EQ(buf.Len, 2 + n);
    EXPECT_EQ(buf.Data[0], 0x77);
    EXPECT_EQ(buf.Data[1], n);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buf.Data + 2), n), text) << n;
    EXPECT_EQ(buf.Data[2 + n], 0xEE) << n;
  }
}

// Account numbers are written as text: every number of digits at both ends of its range,
// every number below 200000, and a sweep across the whole range; nothing is written past
// the text.
TEST(PacketWriters, DecimalTextOfEveryWidth) {
  // Starts with the largest 10-digit values and the boundary between 8 and 9 digits.
  std::vector<std::uint32_t> values = {4294967295u, 4294967294u, 99999999u, 100000000u};
  // power is 64-bit, so the step past 10^9 does not wrap and the loop ends. power - 1, power and
  // power + 7 straddle each change in digit count; the largest, 1000000007, still fits 32 bits.
  for (std::uint64_t power = 10; power <= 1000000000u; power *= 10) {
    for (const std::uint64_t near : {power - 1, power, power + 7}) values.push_back(static_cast<std::uint32_t>(near));
  }
  for (std::uint32_t value = 0; value < 200000; ++value) values.push_back(value);
  // Stepping by 7919 from 12345 samples about 542000 values across the full range. The 64-bit
  // counter passes 0xFFFFFFFF and stops instead of wrapping.
  for (std::uint64_t value = 12345; value <= 0xFFFFFFFFu; value += 7919) values.push_back(static_cast<std::uint32_t>(value));
  std::size_t wrong = 0;
  for (const std::uint32_t value : values) {
    // Ten digits are the most a 32-bit value needs. The '#' fill exposes any byte written past the
    // returned count.
    char text[12];
    std::memset(text, '#', sizeof text);
    const std::size_t count = icq::detail::DecimalDigits(text, value);
    const std::string expected = std::to_string(value);
    if (std::string(text, count) != expected || std::string(text + count, sizeof text - count).find_first_not_of('#') !=
                                                    std::string::npos) {
      // Only the first five failures are reported; the total is checked after the loop.
      if (++wrong <= 5) ADD_FAILURE() << value << " written as " << std::string(text, sizeof text);
    }
  }
  EXPECT_EQ(wrong, 0u);
}

TEST(PacketWriters, FlapFrameAndSequence) {
  // The buffer is never reset: PktPutFlap begins a frame by itself and takes the next sequence
  // number.
  TPacketBuffer buf;
  std::uint16_t seq = 0x1234;
  PktPutFlap(buf, 2, seq);
  PktPutSnac(buf, 1, 6, 0, 0);
  // Fills the FLAP length with the bytes after the six-byte header, here the 10-byte SNAC, giving
  // 00 0A.
  PktFinishFlap(buf);
  EXPECT_EQ(Written(buf), Hex("2A 02 12 34 00 0A 00 01 00 06 00 00 00 00 00 00"));
  EXPECT_EQ(seq, 0x1235);

  // The sequence number is written as 65535 and then wraps to 0. A frame with no body gets length
  // 0.
  seq = 65535;
  PktPutFlap(buf, 4, seq);
  PktFinishFlap(buf);
  EXPECT_EQ(Written(buf), Hex("2A 04 FF FF 00 00"));
  EXPECT_EQ(seq, 0);
}

TEST(PacketWriters, PutFlapStartsAFreshFrame) {
  TPacketBuffer buf;
  std::uint16_t seq = 1;
  PktReset(buf);
  // 8190 + 4 bytes exceed 8192, so the four-byte write is refused. PktPutFlap must clear both the
  // leftover content and the Overflow flag, leaving only its 6-byte header.
  PktPutBytes(buf, std::string(8190, 'a').data(), 8190);
  PktPutBE(buf, 0, 4);
  ASSERT_TRUE(buf.Overflow);
  PktPutFlap(buf, 1, seq);
  EXPECT_EQ(buf.Len, 6);
  EXPECT_FALSE(buf.Overflow);
}

TEST(PacketWriters, NothingIsWrittenPastTheRecord) {
  const std::string big(PacketCapacity, 'b');
  struct Case {
    const char* name;
    std::size_t room;  // bytes left before the write
    std::function<void(TPacketBuffer&)> write;
    std::size_t size;  // bytes the write needs
  };
  // In each case room is one or two bytes short of size. LNTS of "abcde" needs 2 length bytes, 5
  // text bytes and a terminator, 8 in all. Uin8 of the largest value needs 1 + 10.
  const Case cases[] = {
      {"BE", 3, [](auto& b) { PktPutBE(b, 0x01020304, 4); }, 4},
      {"LE", 1, [](auto& b) { PktPutLE(b, 0x0102, 2); }, 2},
      {"Str", 4, [](auto& b) { PktPutStr(b, "abcde"); }, 5},
      {"Str8", 5, [](auto& b) { PktPutStr8(b, "abcde"); }, 6},
      {"LNTS", 6, [](auto& b) { PktPutLNTS(b, "abcde"); }, 8},
      {"LNTS empty", 1, [](auto& b) { PktPutLNTS(b, ""); }, 2},
      {"Uin8", 9, [](auto& b) { PktPutUin8(b, 4294967295u); }, 11},
      {"TLV int", 5, [](auto& b) { PktPutTLVInt(b, 1, 2, 7); }, 6},
      {"TLV str", 5, [](auto& b) { PktPutTLVStr(b, 1, "ab"); }, 6},
      {"TLV bytes", 6, [](auto& b) { PktPutTLVBytes(b, 1, 3, "abc"); }, 7},
      {"SNAC", 9, [](auto& b) { PktPutSnac(b, 1, 2, 3, 4); }, 10},
      {"Bytes", 2, [](auto& b) { PktPutBytes(b, "abc", 3); }, 3},
  };
  for (const auto& c : cases) {
    // Too little room: nothing written, Len unchanged, overflow marked.
    TPacketBuffer buf;
    PktReset(buf);
    // Fills the record so exactly room bytes remain, then marks them with 0xEE to prove the
    // refused write touched none of them.
    PktPutBytes(buf, big.data(), static_cast<std::uint32_t>(PacketCapacity - c.room));
    std::memset(buf.Data + buf.Len, 0xEE, c.room);
    c.write(buf);
    EXPECT_TRUE(buf.Overflow) << c.name;
    EXPECT_EQ(buf.Len, PacketCapacity - c.room) << c.name;
    for (std::size_t i = buf.Len; i < PacketCapacity; ++i) ASSERT_EQ(buf.Data[i], 0xEE) << c.name;

    // Exactly enough room: the write fills the record to its last byte.
    PktReset(buf);
    // PktReset must also clear Overflow. Exactly size bytes are left, so the write ends on the
    // record's last byte.
    PktPutBytes(buf, big.data(), static_cast<std::uint32_t>(PacketCapacity - c.size));
    c.write(buf);
    EXPECT_FALSE(buf.Overflow) << c.name;
    EXPECT_EQ(buf.Len, PacketCapacity) << c.name;
  }
}

TEST(PacketWriters, TlvStrLongerThanSixteenBitsIsRefused) {
  TPacketBuffer buf;
  PktReset(buf);
  // 70000 cannot be stored in the TLV's 16-bit length, so not even the type and length words are
  // written and Len stays 0.
  PktPutTLVStr(buf, 1, std::string(70000, 'a'));
  EXPECT_TRUE(buf.Overflow);
  EXPECT_EQ(buf.Len, 0);
}

TEST(PacketWriters, Swaps) {
  EXPECT_EQ(Swap16(0x1234), 0x3412);
  EXPECT_EQ(Swap32(0x12345678u), 0x78563412u);
}

// ---- Readers over loaded frames ----

// Each case is a reader run on the frame; the result is rendered as text so that every
// reader fits one table.
struct ReaderCase {
  // consumed is the read position Len must hold after the reader returns, counting length prefixes
  // and terminators.
  const char* name;
  const char* frame;
  std::function<std::string(TPacketBuffer&)> read;
  std::string expected;
  std::uint16_t consumed;
};

std::string U(std::uint32_t v) { return std::to_string(v); }

const std::vector<ReaderCase>& ReaderCases() {
  // Built once and shared by the whole-frame and cut-frame tests. Str32LE takes 02 00 01 00, a
  // little-endian 0x00010002, as length 2. An LNTS length counts its terminator, so 01 00 00 gives
  // an empty string after 3 bytes. The SNAC flags 80 00 read as 32768 and the request id 00 01 00
  // 02 as 65538.
  static const std::vector<ReaderCase> cases = {
      {"BE 1", "7F", [](auto& b) { return U(PktGetBE(b, 1)); }, "127", 1},
      {"BE 2", "12 34", [](auto& b) { return U(PktGetBE(b, 2)); }, U(0x1234), 2},
      {"BE 3", "12 34 56", [](auto& b) { return U(PktGetBE(b, 3)); }, U(0x123456), 3},
      {"BE 4", "FF FF FF FE", [](auto& b) { return U(PktGetBE(b, 4)); }, U(0xFFFFFFFE), 4},
      {"LE 2", "34 12", [](auto& b) { return U(PktGetLE(b, 2)); }, U(0x1234), 2},
      {"LE 4", "78 56 34 12", [](auto& b) { return U(PktGetLE(b, 4)); }, U(0x12345678), 4},
      {"Str", "61 62 63", [](auto& b) { return PktGetStr(b, 3); }, "abc", 3},
      {"Str keeps zeros", "61 00 63", [](auto& b) { return PktGetStr(b, 3); }, std::string("a\0c", 3), 3},
      {"Str8", "03 61 62 63", [](auto& b) { return PktGetStr8(b); }, "abc", 4},
      {"Str16", "00 03 61 62 63", [](auto& b) { return PktGetStr16(b); }, "abc", 5},
      {"Str32LE", "03 00 00 00 61 62 63", [](auto& b) { return PktGetStr32LE(b); }, "abc", 7},
      {"Str32LE length modulo 65536", "02 00 01 00 61 62", [](auto& b) { return PktGetStr32LE(b); }, "ab", 6},
      {"LNTS abc", "04 00 61 62 63 00", [](auto& b) { return PktGetLNTS(b); }, "abc", 6},
      {"LNTS terminator only", "01 00 00", [](auto& b) { return PktGetLNTS(b); }, "", 3},
      {"LNTS empty", "00 00", [](auto& b) { return PktGetLNTS(b); }, "", 2},
      {"TLV str",
       "00 05 00 02 68 69",
       [](auto& b) {
         // type is an out parameter. Joining it to the value lets a single string comparison check
         // both.
         std::uint16_t type = 0;
         std::string v = PktGetTLVStr(b, type);
         return U(type) + ":" + v;
       },
       "5:hi", 6},
      // The view readers take the same bytes as the string readers.
      {"Str view", "61 00 63", [](auto& b) { return std::string(PktViewStr(b, 3)); }, std::string("a\0c", 3), 3},
      {"Str8 view", "03 61 62 63", [](auto& b) { return std::string(PktViewStr8(b)); }, "abc", 4},
      {"Str16 view", "00 03 61 62 63", [](auto& b) { return std::string(PktViewStr16(b)); }, "abc", 5},
      {"Str32LE view", "02 00 01 00 61 62", [](auto& b) { return std::string(PktViewStr32LE(b)); }, "ab", 6},
      {"LNTS view", "04 00 61 62 63 00", [](auto& b) { return std::string(PktViewLNTS(b)); }, "abc", 6},
      {"TLV view",
       "00 05 00 02 68 69",
       [](auto& b) {
         std::uint16_t type = 0;
         const std::string_view v = PktViewTLV(b, type);
         return U(type) + ":" + std::string(v);
       },
       "5:hi", 6},
      {"Skip TLV",
       "00 07 00 02 68 69",
       [](auto& b) {
         std::uint16_t type = 0;
         PktSkipTLV(b, type);
         return U(type);
       },
       "7", 6},
      {"SNAC",
       "00 01 00 03 80 00 00 01 00 02",
       [](auto& b) {
         TSnacHeader h;
         PktGetSnac(b, h);
         return U(h.Family) + "/" + U(h.SubType) + "/" + U(h.Flags) + "/" + U(h.ReqID);
       },
       "1/3/32768/65538", 10},
  };
  return cases;
}

TEST(PacketReaders, ReadWholeFrames) {
  // Each case gets a fresh LoadedBuffer, so End is the frame length and Len starts at 0.
  for (const auto& c : ReaderCases()) {
    LoadedBuffer buf(Hex(c.frame));
    EXPECT_EQ(c.read(*buf), c.expected) << c.name;
    EXPECT_EQ(buf->Len, c.consumed) << c.name;
  }
}

// Every reader on every cut of its frame: it stays inside the received bytes (the rest
// of the record is poisoned) and never moves past them.
TEST(PacketReaders, NeverReadPastTheReceivedEnd) {
  for (const auto& c : ReaderCases()) {
    const Bytes frame = Hex(c.frame);
    // Cuts run from 0 to one byte short of the full frame. Each cut is a separate load, so the
    // poisoned region starts exactly at the cut.
    for (std::size_t cut = 0; cut < frame.size(); ++cut) {
      LoadedBuffer buf(Bytes(frame.begin(), frame.begin() + static_cast<long>(cut)));
      const std::string result = c.read(*buf);
      // On a short frame a reader's position must not pass End, and its result may be no longer
      // than the full-frame result.
      EXPECT_LE(buf->Len, cut) << c.name << " cut at " << cut;
      EXPECT_LE(result.size(), c.expected.size()) << c.name << " cut at " << cut;
    }
  }
}

TEST(PacketReaders, ReadersPastTheEndReturnZeroOrNothing) {
  LoadedBuffer buf(Hex("01 02"));
  // A four-byte read with only two bytes available returns 0 without moving, so the next two-byte
  // read still sees 01 02.
  EXPECT_EQ(PktGetBE(*buf, 4), 0u);
  EXPECT_EQ(buf->Len, 0);
  EXPECT_EQ(PktGetBE(*buf, 2), 0x0102u);
  // At End every reader returns 0 or an empty string and Len stays at 2.
  EXPECT_EQ(PktGetBE(*buf, 1), 0u);
  EXPECT_EQ(PktGetStr(*buf, 5), "");
  EXPECT_EQ(PktGetLNTS(*buf), "");
  EXPECT_EQ(buf->Len, 2);
  EXPECT_EQ(PktRemaining(*buf), 0u);
}

TEST(PacketReaders, StringStopsAtTheReceivedEnd) {
  // The length byte claims 5 but only 2 bytes follow. The reader returns those two and stops at
  // End, 3.
  LoadedBuffer buf(Hex("05 61 62"));
  EXPECT_EQ(PktGetStr8(*buf), "ab");
  EXPECT_EQ(buf->Len, 3);
}

TEST(PacketReaders, SkipRunningPastTheEndStopsAtTheEnd) {
  // Type 5 with length 0xFFFF: the skip is clamped to End, 6, and a further read gets 0.
  LoadedBuffer buf(Hex("00 05 FF FF 01 02"));
  std::uint16_t type = 0;
  PktSkipTLV(*buf, type);
  EXPECT_EQ(type, 5);
  EXPECT_EQ(buf->Len, 6);
  EXPECT_EQ(PktGetBE(*buf, 1), 0u);
}

TEST(PacketReaders, SkipOfLongValue) {
  // Length 0x012C = 300, so the skip lands at 4 + 300 = 304, on the trailing 0x99.
  Bytes frame = Hex("00 05 01 2C");
  frame.resize(4 + 300, 0x41);
  frame.push_back(0x99);
  LoadedBuffer buf(frame);
  std::uint16_t type = 0;
  PktSkipTLV(*buf, type);
  EXPECT_EQ(type, 5);
  EXPECT_EQ(buf->Len, 304);
  EXPECT_EQ(PktGetBE(*buf, 1), 0x99u);
}

TEST(PacketReaders, ShortSnacHeaderReadsZerosAndStopsAtTheEnd) {
  // Five bytes hold a whole family and subtype and one byte of the flags word. Flags and request
  // id therefore read as 0, and Len ends at End.
  LoadedBuffer buf(Hex("00 17 00 05 00"));
  TSnacHeader h;
  PktGetSnac(*buf, h);
  EXPECT_EQ(h.Family, 0x17);
  EXPECT_EQ(h.SubType, 5);
  EXPECT_EQ(h.Flags, 0);
  EXPECT_EQ(h.ReqID, 0u);
  EXPECT_EQ(buf->Len, 5);
}

TEST(PacketReaders, LoadLongerThanTheRecordIsCut) {
  const Bytes big(PacketCapacity + 10, 0x41);
  auto buf = std::make_unique<TPacketBuffer>();
  // A load of PacketCapacity + 10 bytes returns false but keeps the first PacketCapacity bytes.
  // The later load of 10 sets End anew and puts Len back to 0.
  EXPECT_FALSE(PktLoad(*buf, big.data(), big.size()));
  EXPECT_EQ(buf->End, PacketCapacity);
  EXPECT_TRUE(PktLoad(*buf, big.data(), 10));
  EXPECT_EQ(buf->End, 10);
  EXPECT_EQ(buf->Len, 0);
}

// ---- The read bound of a buffer that was never loaded ----

class UnloadedBuffer : public ::testing::Test {
 protected:
  // Each byte holds the low 8 bits of its position, so reads near the bound return recognisable
  // values. These tests set Len directly and never call PktLoad.
  void SetUp() override {
    for (std::size_t i = 0; i < PacketCapacity; ++i) buf_->Data[i] = static_cast<std::uint8_t>(i);
  }
  std::unique_ptr<TPacketBuffer> buf_ = std::make_unique<TPacketBuffer>();
  TPacketBuffer& buf() { return *buf_; }
};

TEST_F(UnloadedBuffer, IntegerReadsRefusePositionsPastTheBound) {
  // Position 8101 is past the bound: integer reads return 0 and do not move.
  buf().Len = 8101;
  EXPECT_EQ(PktGetBE(buf(), 1), 0u);
  EXPECT_EQ(PktGetLE(buf(), 4), 0u);
  EXPECT_EQ(buf().Len, 8101);

  // From 8100 a four-byte read is allowed and takes bytes 8100 through 8103. The bound therefore
  // limits where a read starts, not where it ends.
  buf().Len = 8100;
  const std::uint32_t expected = (std::uint32_t{buf().Data[8100]} << 24) | (std::uint32_t{buf().Data[8101]} << 16) |
                                 (std::uint32_t{buf().Data[8102]} << 8) | buf().Data[8103];
  EXPECT_EQ(PktGetBE(buf(), 4), expected);
  EXPECT_EQ(buf().Len, 8104);

  buf().Len = 0;
  // Sizes 0 and 5 are refused even at position 0, returning 0 without moving.
  EXPECT_EQ(PktGetBE(buf(), 0), 0u);
  EXPECT_EQ(PktGetBE(buf(), 5), 0u);
  EXPECT_EQ(buf().Len, 0);
}

TEST_F(UnloadedBuffer, StringReadsStopAfterTheBound) {
  // From 8095, a ten-byte string is cut after byte 8100: 6 bytes, with Len at 8101.
  buf().Len = 8095;
  EXPECT_EQ(PktGetStr(buf(), 10).size(), 6u);
  EXPECT_EQ(buf().Len, 8101);

  EXPECT_EQ(PktGetStr(buf(), 10).size(), 1u);  // past the bound: one byte
  EXPECT_EQ(buf().Len, 8102);

  // From the record's last byte one byte is returned and Len reaches 8192. From 8192 nothing is
  // read and Len stays.
  buf().Len = PacketCapacity - 1;
  EXPECT_EQ(PktGetStr(buf(), 10).size(), 1u);
  EXPECT_EQ(buf().Len, PacketCapacity);
  EXPECT_EQ(PktGetStr(buf(), 10), "");  // outside the record: nothing
  EXPECT_EQ(buf().Len, PacketCapacity);

  // A position beyond the record yields empty strings and leaves Len unchanged.
  buf().Len = 60000;
  EXPECT_EQ(PktGetStr(buf(), 10), "");
  EXPECT_EQ(PktGetLNTS(buf()), "");
  EXPECT_EQ(buf().Len, 60000);
}

// The TLV view reads its header in one step where both words lie within the bound, and
// word by word elsewhere: at every position around the bound it reads what the
// integer and string readers read one after the other.
TEST_F(UnloadedBuffer, TlvViewNearTheBoundReadsAsItsParts) {
  // Sweeps positions 8090 to 8192 inclusive. parts is a copy given the same position, so both
  // sides read the same bytes.
  for (std::uint16_t at = 8090; at <= PacketCapacity; ++at) {
    TPacketBuffer& viewed = buf();
    auto parts = std::make_unique<TPacketBuffer>(buf());
    viewed.Len = at;
    parts->Len = at;
    std::uint16_t type = 0;
    const std::string value(PktViewTLV(viewed, type));
    const auto partType = static_cast<std::uint16_t>(PktGetBE(*parts, 2));
    // Reads the type, then the length word, then that many bytes, one after another.
    const std::string partValue = PktGetStr(*parts, static_cast<std::uint16_t>(PktGetBE(*parts, 2)));
    EXPECT_EQ(type, partType) << "at " << at;
    EXPECT_EQ(value, partValue) << "at " << at;
    EXPECT_EQ(viewed.Len, parts->Len) << "at " << at;
  }
}

// Short values whose end falls on either side of the bound or of the received end: the
// view takes what the parts take, wherever the whole value fits and wherever it does not.
TEST_F(UnloadedBuffer, TlvViewOfShortValuesEndsAsItsParts) {
  for (const std::uint16_t end : {std::uint16_t{8050}, PacketCapacity}) {
    // For end 8050 the received end lies below the bound and limits the reads. For the full
    // record, the bound plus one is the limit.
    const std::uint16_t limit = std::min<std::uint16_t>(end, PacketReadBound + 1);
    // Positions start 20 before the limit and stop once a four-byte header would pass end or the
    // position would pass the limit.
    for (std::uint16_t at = limit - 20; at + 4 <= end && at <= limit; ++at) {
      for (std::uint16_t length = 0; length <= 12; ++length) {
        auto viewed = std::make_unique<TPacketBuffer>(buf());
        // Sets the length word to 0 through 12, so values end just before, on or after end or the
        // bound. The type word keeps the byte pattern from SetUp.
        viewed->Data[at + 2] = 0;
        viewed->Data[at + 3] = static_cast<std::uint8_t>(length);
        // End and Len are set directly instead of loading, which keeps the SetUp pattern in place.
        viewed->End = end;
        viewed->Len = at;
        auto parts = std::make_unique<TPacketBuffer>(*viewed);
        std::uint16_t type = 0;
        const std::string_view value = PktViewTLV(*viewed, type);
        const auto partType = static_cast<std::uint16_t>(PktGetBE(*parts, 2));
        const std::string partValue = PktGetStr(*parts, static_cast<std::uint16_t>(PktGetBE(*parts, 2)));
        const auto where = "end " + std::to_string(end) + " at " + std::to_string(at) + " length " +
                           std::to_string(length);
        EXPECT_EQ(type, partType) << where;
        EXPECT_EQ(std::string(value), partValue) << where;
        EXPECT_EQ(viewed->Len, parts->Len) << where;
        if (!value.empty()) {
          // A non-empty value must point into the record right after the four-byte header, not at
          // a copy.
          EXPECT_EQ(value.data(), reinterpret_cast<const char*>(viewed->Data + at + 4)) << where;
        }
      }
    }
  }
}

TEST_F(UnloadedBuffer, SkipPastTheRecordNeverWrapsAround) {
  // Type 1 with length 0xFFFF at 8000 ends at 8004 + 65535 = 73539, which in 16 bits would wrap to
  // 8003. The skip stops at PacketCapacity instead.
  buf().Len = 8000;
  buf().Data[8000] = 0x00;
  buf().Data[8001] = 0x01;
  buf().Data[8002] = 0xFF;
  buf().Data[8003] = 0xFF;
  std::uint16_t type = 0;
  PktSkipTLV(buf(), type);
  EXPECT_EQ(type, 1);
  EXPECT_EQ(buf().Len, PacketCapacity);
}

}  // namespace
