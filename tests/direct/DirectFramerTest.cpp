// The direct-connection framer and frame readers on their own: one table of streams, each
// fed whole, one byte at a time and cut at every length; the readers at every short length.
#include "direct/DirectFramer.h"
#include "direct/DirectFrames.h"
#include "icqworks/DirectPackets.h"
#include "tests/support/FeedWays.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using icq::TDirectFramer;
using icq::TDirectFrameStatus;
using Lines = std::vector<std::string>;

// Writes the length word low byte first, then the payload; the word is given apart from the
// payload so a stream can claim more than it carries, e.g. 8193 gives bytes 01 20 followed by
// nothing.
std::string Frame(std::uint16_t Length, const std::string& Payload) {
  return std::string{static_cast<char>(Length & 0xFF), static_cast<char>(Length >> 8)} + Payload;
}
// The length word is the payload size cut to 16 bits, so "\x02hello" becomes 06 00 then six bytes.
std::string Frame(const std::string& Payload) { return Frame(static_cast<std::uint16_t>(Payload.size()), Payload); }

/// Feeds Stream in pieces of the sizes given (the last repeated); records each frame and the
/// refusal with the bytes taken before it.
Lines Split(const std::string& Stream, const std::vector<std::size_t>& Sizes) {
  // A fresh framer for each call, so every feed way starts with nothing buffered and no earlier
  // refusal.
  TDirectFramer framer;
  // Every status other than Frame must be TooLong and is recorded with the bytes taken so far; in
  // the 8193 case that is the 6-byte ack plus the 2-byte length word, which gives "too long after
  // 8".
  return icqtest::FeedInPieces(framer, Stream, Sizes, [&](TDirectFrameStatus Status, std::size_t Taken) {
    if (Status != TDirectFrameStatus::Frame) {
      EXPECT_EQ(Status, TDirectFrameStatus::TooLong);
      return "too long after " + std::to_string(Taken);
    }
    // The payload must start right after the two length bytes, and the frame size must count them.
    EXPECT_EQ(framer.Payload(), framer.Frame() + 2);
    EXPECT_EQ(framer.FrameSize(), framer.PayloadLength() + 2u);
    // The whole frame is recorded, length word included, so the expected lines can be built with
    // Frame().
    return std::string(reinterpret_cast<const char*>(framer.Frame()), framer.FrameSize());
  });
}

// Expected lists the frames in order and may end with one refusal line; a partial frame left at
// the end of the stream adds nothing.
struct SplitCase {
  const char* Name;
  std::string Stream;
  Lines Expected;
};

// Makes gtest print the case name instead of the stream bytes when a case fails.
void PrintTo(const SplitCase& Case, std::ostream* Out) { *Out << Case.Name; }

std::vector<SplitCase> Cases() {
  const std::string ack = Frame(std::string("\x01\x00\x00\x00", 4));
  const std::string peer = Frame("\x02hello");
  const std::string empty = Frame("");
  // A payload of 8192 bytes is accepted and 8193 is refused, so 8192 is the largest allowed; the
  // refusal comes as soon as the length word is read, before any payload arrives, and the bytes
  // after it are dropped.
  const std::string largest = Frame(std::string(8192, '\x02'));
  return {
      {"TwoFramesAndTheStartOfAThird", ack + peer + peer.substr(0, 4), {ack, peer}},
      {"EmptyFrameBetweenTwo", peer + empty + ack, {peer, empty, ack}},
      {"LengthOf8192Accepted", largest + ack, {largest, ack}},
      {"LengthOf8193RefusedAndTheRestDropped", ack + Frame(8193, "") + peer, {ack, "too long after 8"}},
      {"LengthFFFFRefused", Frame(0xFFFF, "xyz"), {"too long after 2"}},
      {"LengthWordStillToCome", peer + "\x05", {peer}},
  };
}

class DirectFramerStreams : public ::testing::TestWithParam<SplitCase> {};

// The three feed ways must give the same lines for every case, so no result may depend on where
// the reads are split.
TEST_P(DirectFramerStreams, Whole) { EXPECT_EQ(Split(GetParam().Stream, {GetParam().Stream.size()}), GetParam().Expected); }

TEST_P(DirectFramerStreams, OneByteAtATime) { EXPECT_EQ(Split(GetParam().Stream, {1}), GetParam().Expected); }

TEST_P(DirectFramerStreams, CutAtEveryLength) {
  const SplitCase& c = GetParam();
  // Each cut point becomes a first piece, and the rest of the stream follows in one piece.
  for (const std::size_t cut : icqtest::CutPoints(c.Stream.size())) {
    ASSERT_EQ(Split(c.Stream, {cut, c.Stream.size()}), c.Expected) << "cut after " << cut;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, DirectFramerStreams, ::testing::ValuesIn(Cases()),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// Reset must clear both a refusal and a half-read frame.
TEST(DirectFramer, ResetForgetsAHalfFrameAndARefusal) {
  TDirectFramer framer;
  std::size_t used = 0;
  // A length of 9000 is over the 8192 limit.
  const std::string bad = Frame(9000, "");
  EXPECT_EQ(framer.Feed(reinterpret_cast<const std::uint8_t*>(bad.data()), bad.size(), used),
            TDirectFrameStatus::TooLong);
  framer.Reset();
  EXPECT_FALSE(framer.Refused());
  const std::string good = Frame("\x02ok");
  // The frame is 5 bytes (two for the length and three for the payload); only 3 are given, so the
  // framer asks for more and holds all 3.
  EXPECT_EQ(framer.Feed(reinterpret_cast<const std::uint8_t*>(good.data()), 3, used), TDirectFrameStatus::NeedMore);
  EXPECT_EQ(framer.Buffered(), 3u);
  framer.Reset();
  // After Reset the 3 held bytes are gone, so the full 5 bytes make exactly one frame with the
  // right payload.
  EXPECT_EQ(framer.Feed(reinterpret_cast<const std::uint8_t*>(good.data()), good.size(), used),
            TDirectFrameStatus::Frame);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(framer.Payload()), framer.PayloadLength()), "\x02ok");
}

// ---- Frame readers: every length short of the layout is refused, and nothing past the
// payload is read (each payload lies in an allocation of its exact size).

template <typename Fields, typename Reader>
void ExpectRefusedWhenCut(const std::string& Payload, std::size_t Needed, Reader Read) {
  // Tries every length from 0 up to the whole payload.
  for (std::size_t len = 0; len <= Payload.size(); ++len) {
    // The allocation is exactly len bytes (1 when len is 0), so any read past len leaves the
    // allocation.
    const std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[len ? len : 1]);
    std::memcpy(bytes.get(), Payload.data(), len);
    Fields out;
    // The reader must succeed exactly when at least Needed bytes are there, no matter how many
    // more follow.
    EXPECT_EQ(Read(bytes.get(), len, out), len >= Needed) << "length " << len;
  }
}

TEST(DirectFrames, HandshakeOpeningReadsBackWhatTheBuilderWrote) {
  icq::TPacketBuffer buf;
  icq::BuildDirectInit(buf, 0x11223344, 1001, true, 0x0100007F, 0x0200007F, 4000, 2002);
  icq::TDirectInitFields in;
  ASSERT_TRUE(icq::ReadDirectInit(buf.Data, buf.Len, in));
  // The fields come back as they were passed in; the port is read twice, and passing true reads
  // back as Flag 2.
  EXPECT_EQ(in.Version, 8);
  EXPECT_EQ(in.Rest, 43);
  EXPECT_EQ(in.DestUIN, 1001u);
  EXPECT_EQ(in.Port, 4000u);
  EXPECT_EQ(in.PortAgain, 4000u);
  EXPECT_EQ(in.SenderUIN, 2002u);
  EXPECT_EQ(in.InternalIP, 0x0100007Fu);
  EXPECT_EQ(in.ExternalIP, 0x0200007Fu);
  EXPECT_EQ(in.Flag, 2);
  EXPECT_EQ(in.Cookie, 0x11223344u);
  // Only the first 36 bytes are required, so every longer cut is accepted.
  ExpectRefusedWhenCut<icq::TDirectInitFields>(std::string(reinterpret_cast<char*>(buf.Data), buf.Len), 36,
                                               icq::ReadDirectInit);
}

TEST(DirectFrames, FileSetupAndFileRequest) {
  // 23 bytes: one byte, four bytes "ABCD", three 32-bit little-endian values, a 16-bit name length
  // of 4 that counts the NUL, then "bob" and the NUL; the name reads back without the NUL.
  const std::string setup = std::string("\x00" "ABCD" "\x01\x00\x00\x00" "\x02\x00\x00\x00" "\x03\x00\x00\x00"
                                        "\x04\x00" "bob\x00", 23);
  icq::TFileSetupFields s;
  ASSERT_TRUE(icq::ReadFileSetup(reinterpret_cast<const std::uint8_t*>(setup.data()), setup.size(), s));
  EXPECT_EQ(s.Value1, 1u);
  EXPECT_EQ(s.Value2, 2u);
  EXPECT_EQ(s.Value3, 3u);
  EXPECT_EQ(s.Name, "bob");
  // Every byte of the setup is needed, so every shorter cut must be refused.
  ExpectRefusedWhenCut<icq::TFileSetupFields>(setup, setup.size(), icq::ReadFileSetup);

  // 22 bytes: two 16-bit words, a name length of 3 and "f1" with its NUL, three more bytes, the
  // first 32-bit value, four bytes that are skipped, then the second value.
  const std::string request = std::string("\x02\x00" "\x03\x00" "f1\x00" "\x01\x00\x00" "\x07\x00\x00\x00"
                                          "SKIP" "\x09\x00\x00\x00", 22);
  icq::TFileRequestFields r;
  ASSERT_TRUE(icq::ReadFileRequest(reinterpret_cast<const std::uint8_t*>(request.data()), request.size(), r));
  EXPECT_EQ(r.Name, "f1");
  EXPECT_EQ(r.Value1, 7u);
  EXPECT_EQ(r.Value2, 9u);
  ExpectRefusedWhenCut<icq::TFileRequestFields>(request, request.size(), icq::ReadFileRequest);

  // A name length that runs past the payload is refused, not read.
  const std::string runaway = std::string("\x00" "ABCD" "\x01\x00\x00\x00" "\x02\x00\x00\x00" "\x03\x00\x00\x00"
                                          "\xFF\x7F" "bob", 22);
  EXPECT_FALSE(icq::ReadFileSetup(reinterpret_cast<const std::uint8_t*>(runaway.data()), runaway.size(), s));
}

}  // namespace
