// Tests of the Windows-1252 to UTF-8 conversion.
#include "icqworks/TextHelpers.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(AnsiToUtf8, Cases) {
  struct Case {
    std::string ansi;
    std::string utf8;
  };
  // Cases: ASCII is kept; 0x80–0x9F map to their own code points, except the five undefined bytes,
  // which become the C1 control of the same value; 0xA0–0xFF become two-byte sequences.
  const Case cases[] = {
      {"", ""},
      {"Hello, 42", "Hello, 42"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},  // NUL passes through, length kept
      {"\x7F", "\x7F"},
      {"\x80", "\xE2\x82\xAC"},                            // euro sign
      {"\x81", "\xC2\x81"},                                // undefined: C1 control
      {"\x8D\x8F\x90\x9D", "\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},
      {"\x83", "\xC6\x92"},                                // U+0192
      {"\x99", "\xE2\x84\xA2"},                            // trade mark
      {"\x9F", "\xC5\xB8"},                                // U+0178
      {"\xA0", "\xC2\xA0"},
      {"caf\xE9", "caf\xC3\xA9"},
      {"\xFF", "\xC3\xBF"},
  };
  // The message gives the size rather than the text, since inputs hold NUL and non-printing bytes.
  for (const auto& c : cases) EXPECT_EQ(icq::AnsiToUtf8(c.ansi), c.utf8) << "input size " << c.ansi.size();
}

TEST(AnsiToUtf8, EveryByteSurvivesTheRoundTrip) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  // All 256 bytes must convert back unchanged, the undefined ones included.
  EXPECT_EQ(icq::Utf8ToAnsi(icq::AnsiToUtf8(all)), all);
}

}  // namespace
