// Conversion of message texts sent as big-endian UCS-2 to Windows-1252.
#include "icqworks/TextHelpers.h"

namespace icq {

std::string Ucs2BeToAnsi(std::string_view S) {
  std::string result;
  result.reserve(S.size() / 2);
  for (std::size_t i = 0; i + 1 < S.size(); i += 2) {
    const char32_t c = static_cast<char32_t>(static_cast<unsigned char>(S[i]) << 8 | static_cast<unsigned char>(S[i + 1]));
    const bool highSurrogate = c >= 0xD800 && c <= 0xDBFF;
    if (highSurrogate && i + 3 < S.size()) {
      const auto next = static_cast<char32_t>(static_cast<unsigned char>(S[i + 2]) << 8 |
                                              static_cast<unsigned char>(S[i + 3]));
      if (next >= 0xDC00 && next <= 0xDFFF) i += 2;  // the pair stands for one character
    }
    // Every character outside the Basic Multilingual Plane lies outside Windows-1252, and
    // so does every surrogate: CodePointToAnsi gives "?" for them.
    result += CodePointToAnsi(c);
  }
  return result;
}

}  // namespace icq
