// Tests of the number, password, contact-list, rich-text, UTF-8 and tag helpers.
#include "icqworks/TextHelpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using icq::HexToInt;
using icq::StrToNum;

constexpr std::int64_t Max64 = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t Min64 = std::numeric_limits<std::int64_t>::min();

TEST(NumToStr, DecimalWithoutLeadingZeros) {
  EXPECT_EQ(icq::NumToStr(0), "0");
  EXPECT_EQ(icq::NumToStr(4294967295), "4294967295");
  EXPECT_EQ(icq::NumToStr(-12), "-12");
  EXPECT_EQ(icq::NumToStr(Min64), "-9223372036854775808");
}

TEST(StrToNum, Cases) {
  struct Case {
    const char* text;
    std::int64_t value;
  };
  const Case cases[] = {
      {"5190", 5190},
      {"  -12", -12},
      {"+7", 7},
      {"$1F", 31},
      {"0x1F", 31},
      {"0X1f", 31},
      {"x1f", 31},
      {"X1F", 31},
      {"-$1F", -31},
      {"12ab", 12},
      {"abc", 0},
      {"", 0},
      {"   ", 0},
      {"-", 0},
      {"0x", 0},
      {"0", 0},
      {"007", 7},
      {"0x1G", 1},
      {"1 2", 1},
      {"- 5", 0},       // no spaces after the sign
      {"\t5", 0},       // only the space character is skipped
      {"$-1", 0},       // the sign comes before the base prefix
      {"9223372036854775807", Max64},
      {"9223372036854775808", Max64},
      {"99999999999999999999999999", Max64},
      {"-9223372036854775807", -Max64},
      {"-9223372036854775808", Min64},
      {"-9223372036854775809", Min64},
      {"-99999999999999999999999999", Min64},
      {"$7FFFFFFFFFFFFFFF", Max64},
      {"$8000000000000000", Max64},
      {"0xFFFFFFFFFFFFFFFFFFFF", Max64},
      {"-$8000000000000000", Min64},
      {"-0x8000000000000001", Min64},
      {"-$FFFFFFFFFFFFFFFFFFFF", Min64},
  };
  for (const Case& c : cases) EXPECT_EQ(StrToNum(c.text), c.value) << '"' << c.text << '"';
}

TEST(StrToNum, RoundTripsNumToStr) {
  for (std::int64_t v : {std::int64_t{0}, std::int64_t{4294967295}, Max64, Min64, std::int64_t{-1}}) {
    EXPECT_EQ(StrToNum(icq::NumToStr(v)), v);
  }
}

TEST(HexToInt, Cases) {
  struct Case {
    const char* text;
    std::uint32_t value;
  };
  const Case cases[] = {
      {"e9", 233},
      {"0a", 10},
      {"E9", 233},  // uppercase digits too
      {"fF", 255},
      {"", 0},
      {"zz", 0},    // any other character counts as 0
      {"g1", 1},
      {"1 ", 16},
      {"ffffffff", 0xFFFFFFFFu},
      {"123456789", 0x23456789u},  // modulo 2^32: only the last eight digits count
      {"ffffffffffffffff1", 0xFFFFFFF1u},
  };
  for (const Case& c : cases) EXPECT_EQ(HexToInt(c.text), c.value) << '"' << c.text << '"';
}

TEST(MaskPassword, XorsWithTheTableAndRepeatsItPastSixteenBytes) {
  std::string password(20, '\0');
  icq::MaskPassword(password);
  for (std::size_t i = 0; i < password.size(); ++i) {
    EXPECT_EQ(static_cast<std::uint8_t>(password[i]), icq::PasswordMaskTable[i % 16]) << i;
  }

  const std::string original = "s3cret-password-1234";
  std::string masked = original;
  icq::MaskPassword(masked);
  EXPECT_EQ(static_cast<std::uint8_t>(masked[0]), 's' ^ 0xF3);
  EXPECT_EQ(static_cast<std::uint8_t>(masked[16]), '1' ^ 0xF3);
  icq::MaskPassword(masked);
  EXPECT_EQ(masked, original);
}

std::vector<std::string> Pairs(const std::string& text) {
  std::vector<std::string> list;
  icq::ParseContactPairs(text, list);
  return list;
}

TEST(ParseContactPairs, Cases) {
  using List = std::vector<std::string>;
  const std::string fe = "\xFE";
  EXPECT_EQ(Pairs("2" + fe + "111" + fe + "Ann" + fe + "222" + fe + "Bob" + fe), (List{"111=Ann", "222=Bob"}));
  // Leading text is the number of contacts, never a name.
  EXPECT_EQ(Pairs(fe + "111" + fe + "Ann" + fe), (List{"111=Ann"}));
  EXPECT_EQ(Pairs(""), List{});
  EXPECT_EQ(Pairs("111 Ann"), List{});
  EXPECT_EQ(Pairs("2" + fe + "1"), List{});
  EXPECT_EQ(Pairs("2" + fe), List{});
  // An empty name or value drops the pair but its separators still count.
  EXPECT_EQ(Pairs("2" + fe + fe + "Ann" + fe + "222" + fe + "Bob" + fe), (List{"222=Bob"}));
  EXPECT_EQ(Pairs("2" + fe + "111" + fe + fe + "222" + fe + "Bob" + fe), (List{"222=Bob"}));
  // A pair not closed by its second separator is dropped.
  EXPECT_EQ(Pairs("1" + fe + "111" + fe + "Ann"), List{});
  EXPECT_EQ(Pairs("2" + fe + "111" + fe + "Ann" + fe + "222" + fe + "Bob"), (List{"111=Ann"}));
}

TEST(ParseContactPairs, AppendsToTheList) {
  std::vector<std::string> list{"kept"};
  icq::ParseContactPairs("1\xFE" "1\xFE" "a\xFE", list);
  EXPECT_EQ(list, (std::vector<std::string>{"kept", "1=a"}));
}

TEST(RtfToText, Cases) {
  struct Case {
    std::string rtf;
    std::string text;
  };
  const Case cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"{\\rtf", "{\\rtf"},
      {"{\\rtf2 x\\par}", "{\\rtf2 x\\par}"},
      {"{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\pard\\f0\\fs20 Hello world\\par\n}", "Hello world\r\n"},
      {"{\\rtf1\\f0 caf\\'e9 au lait\\par}", "caf\xE9 au lait\r\n"},
      {"{\\rtf1\\f0 caf\\'E9\\par}", "caf\xE9\r\n"},
      // The last word has no delimiter after it and is never emitted.
      {"{\\rtf1 word", ""},
      {"{\\rtf1\\f0 a\\par", "a"},
      // A word that begins with "par" and holds a space breaks the line, even "pard".
      {"{\\rtf1\\pard Hello\\par}", "\r\nd Hello\r\n"},
      {"{\\rtf1\\f0 x\\parx}", "x\r\nx"},
      // CR and LF inside a word are removed.
      {"{\\rtf1\\f0 a\r\nb\\par}", "ab\r\n"},
      // An escaped delimiter ends the word like a real one.
      {"{\\rtf1\\f0 a\\{b c\\}}", "ac"},
      // Too short for an escape: a bare control word, dropped.
      {"{\\rtf1\\f0 a\\'e}", "a"},
      {"{\\rtf1\\'41}", "A"},
      {"{\\rtf1{\\colortbl ;\\red0;}\\f0 x\\par}", "x\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(icq::RtfToText(c.rtf), c.text) << c.rtf;
}

TEST(Utf8ToAnsi, Cases) {
  struct Case {
    std::string utf8;
    std::string ansi;
  };
  const Case cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"\x41\xC3\xA9\x42", "A\xE9" "B"},
      {"\x41\xC3", "A"},              // unfinished sequence dropped
      {"\x41\xE2\x82", "A"},
      {"\x41\xA9", "\x41\xA9"},       // stray continuation byte passes through
      {"\xE2\x82\xAC", "\x80"},       // euro sign
      {"\xC5\xA0\xE2\x84\xA2\xC5\xB8", "\x8A\x99\x9F"},
      {"\xC2\xA0\xC3\xBF", "\xA0\xFF"},
      {"\xC2\x81\xC2\x9D", "\x81\x9D"},  // undefined bytes stand for their C1 controls
      {"\xC2\x80", "?"},              // other C1 controls have no byte
      {"\xE4\xB8\xAD", "?"},          // not in the code page
      {"\xF0\x9F\x98\x80", "?"},
      {"\xC0\xAF", "?"},              // overlong
      {"\xE0\x80\xAF", "?"},
      {"\xF0\x80\x80\xAF", "?"},
      {"\xED\xA0\x80", "?"},          // surrogate
      {"\xF4\x90\x80\x80", "?"},      // past U+10FFFF
      {"\xF8\x88\x80\x80\x80", "?"},  // five-byte form
      {"\xFC\x84\x80\x80\x80\x80", "?"},
      {"\xFE" "abcde", "?abcde"},
      {"\xFE\xFF", ""},
      // A lead byte takes the next bytes whatever they are; a byte that cannot continue
      // the sequence is kept.
      {"\xC3" "A", "?A"},
      {"\xE2\x82" "A", "?A"},
      {"\xE2" "AB", "?AB"},
      {"\xC3\xC3\xA9", "??\xA9"},
  };
  for (const Case& c : cases) EXPECT_EQ(icq::Utf8ToAnsi(c.utf8), c.ansi) << c.utf8;
}

TEST(Utf8SeqToAnsi, ConvertsAnyText) {
  EXPECT_EQ(icq::Utf8SeqToAnsi("\xC3\xA9"), "\xE9");
  EXPECT_EQ(icq::Utf8SeqToAnsi(""), "");
  EXPECT_EQ(icq::Utf8SeqToAnsi("a\xC3\xA9z\xE2\x82\xAC"), "a\xE9z\x80");
  EXPECT_EQ(icq::Utf8SeqToAnsi("\xA9\xA9"), "??");
  EXPECT_EQ(icq::Utf8SeqToAnsi("\xFE\xFF"), "??");
  EXPECT_EQ(icq::Utf8SeqToAnsi("\xE2\x82"), "?");
}

TEST(XmlTagValue, Cases) {
  EXPECT_EQ(icq::XmlTagValue("text", "<text>hi</text>"), "hi");
  EXPECT_EQ(icq::XmlTagValue("text", "<sms><text>hi there</text><x>1</x></sms>"), "hi there");
  EXPECT_EQ(icq::XmlTagValue("text", "<text>hi"), "");
  EXPECT_EQ(icq::XmlTagValue("text", "<text></text>"), "");
  EXPECT_EQ(icq::XmlTagValue("x", "<x>1</x><x>2</x>"), "1");
  EXPECT_EQ(icq::XmlTagValue("text", ""), "");
  // A closing tag without an opening one gives nothing (not text from the start).
  EXPECT_EQ(icq::XmlTagValue("a", "xyz</a>"), "");
  EXPECT_EQ(icq::XmlTagValue("a", "</a><a>x</a>"), "");
  // Names are matched exactly, case included.
  EXPECT_EQ(icq::XmlTagValue("Text", "<text>hi</text>"), "");
}

}  // namespace
