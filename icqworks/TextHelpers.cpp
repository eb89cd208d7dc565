// Number, password and message-text conversions.
#include "icqworks/TextHelpers.h"

#include <charconv>

namespace icq {

std::string NumToStr(std::int64_t Value) {
  char digits[24];
  auto result = std::to_chars(digits, digits + sizeof digits, Value);
  return std::string(digits, result.ptr);
}

void MaskPassword(std::string& S) {
  for (std::size_t i = 0; i < S.size(); ++i) {
    S[i] = static_cast<char>(static_cast<std::uint8_t>(S[i]) ^ PasswordMaskTable[i % 16]);
  }
}

}  // namespace icq
