// Conversions of message texts between UTF-8 and Windows-1252.
#include "icqworks/TextHelpers.h"

namespace icq {

namespace {

constexpr char Unrepresentable = '?';

// Characters of the bytes 0x80 to 0x9F in Windows-1252. The five bytes that the code page
// leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the C1 controls of the same
// value, as the Windows converter treats them, so that they survive a round trip.
constexpr char32_t HighBlock[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

// Decodes the sequence at S[At] and returns its length. A lead byte announces the length
// of its sequence, and the continuation bytes (0x80 to 0xBF) that follow, up to that
// length, belong to it. Out receives the character of a well-formed sequence, and
// U+FFFD for anything else: a stray continuation byte, an unfinished sequence (cut by the
// end or by a byte that cannot continue it), an overlong form, a surrogate, a value past
// U+10FFFF, a 5- or 6-byte form, or the bytes 0xFE and 0xFF.
std::size_t DecodeOne(std::string_view S, std::size_t At, char32_t& Out) {
  auto lead = static_cast<unsigned char>(S[At]);
  if (lead < 0x80) {
    Out = lead;
    return 1;
  }
  Out = 0xFFFD;
  std::size_t length;
  char32_t value;
  if (lead < 0xC0 || lead >= 0xFE) return 1;
  if (lead < 0xE0) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead < 0xF0) {
    length = 3;
    value = lead & 0x0F;
  } else if (lead < 0xF8) {
    length = 4;
    value = lead & 0x07;
  } else {
    length = lead < 0xFC ? 5 : 6;
    value = 0x110000;  // Past the last character whatever follows.
  }
  std::size_t taken = 1;
  while (taken < length && At + taken < S.size()) {
    auto next = static_cast<unsigned char>(S[At + taken]);
    if ((next & 0xC0) != 0x80) break;
    if (value < 0x110000) value = (value << 6) | (next & 0x3F);
    ++taken;
  }
  if (taken < length) return taken;
  constexpr char32_t Smallest[5] = {0, 0, 0x80, 0x800, 0x10000};
  bool wellFormed = length <= 4 && value >= Smallest[length] && value <= 0x10FFFF &&
                    !(value >= 0xD800 && value <= 0xDFFF);
  if (wellFormed) Out = value;
  return taken;
}

}  // namespace

char CodePointToAnsi(char32_t C) {
  if (C < 0x80 || (C >= 0xA0 && C <= 0xFF)) return static_cast<char>(C);
  for (unsigned i = 0; i < 32; ++i) {
    if (HighBlock[i] == C) return static_cast<char>(0x80 + i);
  }
  return Unrepresentable;
}

std::string Utf8SeqToAnsi(std::string_view S) {
  std::string result;
  result.reserve(S.size());
  std::size_t i = 0;
  while (i < S.size()) {
    char32_t c;
    i += DecodeOne(S, i, c);
    result += CodePointToAnsi(c);
  }
  return result;
}

std::string Utf8ToAnsi(std::string_view S) {
  std::string result;
  result.reserve(S.size());
  std::string pending;
  int remaining = 0;
  for (char ch : S) {
    auto b = static_cast<unsigned char>(ch);
    if (remaining > 0) {
      // Bytes after a lead byte belong to its sequence whatever their value.
      pending += ch;
      if (--remaining == 0) result += Utf8SeqToAnsi(pending);
    } else if (b < 0xC0) {
      // Plain ASCII, and continuation bytes without a lead byte, pass through unchanged.
      result += ch;
    } else {
      remaining = b >= 0xFC ? 5 : b >= 0xF8 ? 4 : b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
      pending.assign(1, ch);
    }
  }
  // A sequence still incomplete at the end is dropped.
  return result;
}

std::string AnsiToUtf8(std::string_view S) {
  std::string result;
  result.reserve(S.size() * 2);
  for (char ch : S) {
    auto b = static_cast<unsigned char>(ch);
    char32_t c = (b >= 0x80 && b < 0xA0) ? HighBlock[b - 0x80] : b;
    if (c < 0x80) {
      result += static_cast<char>(c);
    } else if (c < 0x800) {
      result += static_cast<char>(0xC0 | (c >> 6));
      result += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      // Every character of the code page lies below U+10000.
      result += static_cast<char>(0xE0 | (c >> 12));
      result += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      result += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return result;
}

}  // namespace icq
