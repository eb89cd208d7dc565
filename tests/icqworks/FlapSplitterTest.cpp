// The FLAP frame splitter on its own: one table of streams under the client's and the
// server's rules, each fed whole, one byte at a time and cut at every length.
#include "icqworks/FlapSplitter.h"
#include "tests/support/FeedWays.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using icq::TFlapRules;
using icq::TFlapSplitter;
using icq::TFlapStatus;
using Lines = std::vector<std::string>;

// Runs the FLAP frame splitter over one table of byte streams, under two rule sets, and checks the
// frames and refusals it reports. Split feeds a stream in pieces and turns each result into a
// line, so the whole stream, one byte at a time, and every two-piece cut must all give the same
// lines. The refusal cases pin the order of the checks. Under the client rules a length over 8192
// is refused once the six header bytes are in, a wrong marker only once the whole frame is in, and
// no channel is refused. Under the server rules marker, channel and length are all judged at the
// header.
const TFlapRules ClientRules{};
// The server cases show what these values enforce: lengths up to 8186, and only channels 1 to 5.
const TFlapRules ServerRules{8186, true, 1, 5};

// Seq and Length are written high byte first; Length need not match Data, so overlong and
// empty-bodied headers can be made.
std::string Flap(std::uint8_t Marker, std::uint8_t Channel, std::uint16_t Seq, std::uint16_t Length,
                 const std::string& Data) {
  std::string f{static_cast<char>(Marker), static_cast<char>(Channel), static_cast<char>(Seq >> 8),
                static_cast<char>(Seq & 0xFF), static_cast<char>(Length >> 8), static_cast<char>(Length & 0xFF)};
  return f + Data;
}
std::string Flap(std::uint8_t Channel, std::uint16_t Seq, const std::string& Data) {
  // The usual frame: marker 0x2A and a length equal to the data's size.
  return Flap(0x2A, Channel, Seq, static_cast<std::uint16_t>(Data.size()), Data);
}

/// What the splitter hands out for a frame: its header fields, then the whole frame.
std::string FrameLine(std::uint8_t Channel, std::uint16_t Seq, const std::string& Wire) {
  return "frame ch" + std::to_string(Channel) + " seq" + std::to_string(Seq) + " " + Wire;
}

/// Feeds Stream in the pieces Sizes gives (the last size repeated). Records the frames, and
/// the first refusal with the number of stream bytes taken when it came.
Lines Split(const TFlapRules& Rules, const std::string& Stream, const std::vector<std::size_t>& Sizes) {
  TFlapSplitter splitter(Rules);
  // The callback runs for each frame or refusal; Taken counts the stream bytes consumed up to
  // then. For "after 17", the first frame of 6 + 5 bytes plus the next header's 6 bytes is 17.
  return icqtest::FeedInPieces(splitter, Stream, Sizes, [&](TFlapStatus Status, std::size_t Taken) {
    const icq::TFlapHeader& h = splitter.Header();
    if (Status == TFlapStatus::Frame) {
      // A frame's data starts right after its header, and nothing stays buffered once a frame is
      // handed out.
      EXPECT_EQ(splitter.Data(), splitter.Frame() + icq::FlapHeaderSize);
      EXPECT_EQ(splitter.Buffered(), 0u);
      return FrameLine(h.Channel, h.Sequence,
                       std::string(reinterpret_cast<const char*>(splitter.Frame()), splitter.FrameSize()));
    }
    const char* what = Status == TFlapStatus::TooLong       ? "too long "
                       : Status == TFlapStatus::WrongMarker ? "wrong marker "
                                                            : "bad channel ";
    // A refusal line carries the header's length and channel, so the test also shows that the
    // header was read in full before the refusal.
    return what + std::to_string(h.Length) + " ch" + std::to_string(h.Channel) + " after " + std::to_string(Taken);
  });
}

struct SplitCase {
  const char* Name;
  const TFlapRules* Rules;
  std::string Stream;
  Lines Expected;
};

void PrintTo(const SplitCase& Case, std::ostream* Out) { *Out << Case.Name; }

std::vector<SplitCase> Cases() {
  const std::string one = Flap(2, 0x1234, "hello");
  const std::string empty = Flap(1, 0xFFFF, "");
  const std::string largest = Flap(2, 7, std::string(8192, '\x01'));
  const std::string serverLargest = Flap(2, 8, std::string(8186, '\x02'));
  const std::string odd = Flap(0, 3, "x") + Flap(0xFF, 4, "y");
  const Lines oneLine{FrameLine(2, 0x1234, one)};
  return {
      {"ClientTwoFramesAndAnEmptyOne", &ClientRules, one + empty + one,
       {FrameLine(2, 0x1234, one), FrameLine(1, 0xFFFF, empty), FrameLine(2, 0x1234, one)}},
      {"ClientLargest", &ClientRules, largest + one, {FrameLine(2, 7, largest), FrameLine(2, 0x1234, one)}},
      {"ClientOneOverTheLimitAtTheSixthByte", &ClientRules, one + Flap(0x2A, 2, 1, 8193, std::string(8193, 'z')),
       {FrameLine(2, 0x1234, one), "too long 8193 ch2 after 17"}},
      {"ClientMarkerJudgedWhenTheFrameIsIn", &ClientRules, Flap(0x2B, 2, 1, 4, "abcd") + one,
       {"wrong marker 4 ch2 after 10"}},
      {"ClientLengthBeforeMarker", &ClientRules, Flap(0x2B, 2, 1, 9000, "abcd"), {"too long 9000 ch2 after 6"}},
      {"ClientAnyChannel", &ClientRules, odd, {FrameLine(0, 3, Flap(0, 3, "x")), FrameLine(0xFF, 4, Flap(0xFF, 4, "y"))}},
      {"ClientHeaderStillToCome", &ClientRules, one + one.substr(0, 3), oneLine},
      {"ServerLargest", &ServerRules, serverLargest, {FrameLine(2, 8, serverLargest)}},
      {"ServerOneOverTheLimit", &ServerRules, one + Flap(0x2A, 2, 1, 8187, ""),
       {FrameLine(2, 0x1234, one), "too long 8187 ch2 after 17"}},
      {"ServerMarkerAtTheSixthByte", &ServerRules, one + Flap(0x2B, 2, 1, 4, "abcd"),
       {FrameLine(2, 0x1234, one), "wrong marker 4 ch2 after 17"}},
      {"ServerMarkerBeforeChannelAndLength", &ServerRules, Flap(0x2B, 9, 1, 9000, ""), {"wrong marker 9000 ch9 after 6"}},
      {"ServerChannelZero", &ServerRules, Flap(0, 1, "x"), {"bad channel 1 ch0 after 6"}},
      {"ServerChannelSix", &ServerRules, one + Flap(6, 1, "x"), {FrameLine(2, 0x1234, one), "bad channel 1 ch6 after 17"}},
      {"ServerChannelBeforeLength", &ServerRules, Flap(0x2A, 6, 1, 9000, ""), {"bad channel 9000 ch6 after 6"}},
      {"ServerChannelsOneToFive", &ServerRules, Flap(1, 1, "") + Flap(5, 2, "e"),
       {FrameLine(1, 1, Flap(1, 1, "")), FrameLine(5, 2, Flap(5, 2, "e"))}},
  };
}

class FlapSplitterStreams : public ::testing::TestWithParam<SplitCase> {};

TEST_P(FlapSplitterStreams, Whole) {
  const SplitCase& c = GetParam();
  EXPECT_EQ(Split(*c.Rules, c.Stream, {c.Stream.size()}), c.Expected);
}

TEST_P(FlapSplitterStreams, OneByteAtATime) {
  const SplitCase& c = GetParam();
  EXPECT_EQ(Split(*c.Rules, c.Stream, {1}), c.Expected);
}

TEST_P(FlapSplitterStreams, CutAtEveryLength) {
  const SplitCase& c = GetParam();
  for (const std::size_t cut : icqtest::CutPoints(c.Stream.size())) {
    // The pieces are cut bytes, then the rest, since the last size repeats. ASSERT stops at the
    // first failing cut.
    ASSERT_EQ(Split(*c.Rules, c.Stream, {cut, c.Stream.size()}), c.Expected) << "cut after " << cut;
  }
}

// Test names come from Name, which must hold only letters, digits and underscores, as gtest
// requires for parameter names.
INSTANTIATE_TEST_SUITE_P(Table, FlapSplitterStreams, ::testing::ValuesIn(Cases()),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(FlapSplitter, ResetStartsAtAFramesFirstByteAndForgetsARefusal) {
  TFlapSplitter splitter;
  // Eight of the twelve bytes: the whole header and two data bytes.
  const std::string half = Flap(2, 1, "abcdef").substr(0, 8);
  std::size_t used = 0;
  EXPECT_EQ(splitter.Feed(reinterpret_cast<const std::uint8_t*>(half.data()), half.size(), used),
            TFlapStatus::NeedMore);
  EXPECT_EQ(splitter.Buffered(), 8u);
  EXPECT_TRUE(splitter.HeaderDone());
  splitter.Reset();
  EXPECT_EQ(splitter.Buffered(), 0u);
  EXPECT_FALSE(splitter.HeaderDone());

  const std::string bad = Flap(0x2A, 2, 1, 8193, "");
  EXPECT_EQ(splitter.Feed(reinterpret_cast<const std::uint8_t*>(bad.data()), bad.size(), used), TFlapStatus::TooLong);
  // After a refusal the splitter accepts nothing until Reset, which clears the refusal and starts
  // again at a frame's first byte.
  splitter.Reset();
  EXPECT_FALSE(splitter.Refused());
  const std::string good = Flap(3, 9, "ok");
  EXPECT_EQ(splitter.Feed(reinterpret_cast<const std::uint8_t*>(good.data()), good.size(), used), TFlapStatus::Frame);
  // The whole good frame is taken in one feed.
  EXPECT_EQ(used, good.size());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(splitter.Data()), splitter.Header().Length), "ok");
}

TEST(FlapSplitter, ALimitAboveWhatItHoldsCountsAsTheLargest) {
  TFlapSplitter splitter(TFlapRules{0xFFFF});
  const std::string bad = Flap(0x2A, 2, 1, 8193, "");
  std::size_t used = 0;
  // Even with a limit of 0xFFFF, a length of 8193 is refused, as under the default rules.
  EXPECT_EQ(splitter.Feed(reinterpret_cast<const std::uint8_t*>(bad.data()), bad.size(), used), TFlapStatus::TooLong);
}

}  // namespace
