// Number conversions, password masking, 0xFE-separated contact lists and tag values.
#include "icqworks/TextHelpers.h"

#include <charconv>
#include <limits>

namespace icq {

namespace {

// Value of one hexadecimal digit (either case), or -1 for any other character.
int HexDigit(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

constexpr char ContactSeparator = '\xFE';

}  // namespace

std::string NumToStr(std::int64_t Value) {
  char digits[24];
  auto result = std::to_chars(digits, digits + sizeof digits, Value);
  return std::string(digits, result.ptr);
}

std::int64_t StrToNum(std::string_view S) {
  std::size_t i = 0;
  while (i < S.size() && S[i] == ' ') ++i;
  bool negative = false;
  if (i < S.size() && (S[i] == '-' || S[i] == '+')) {
    negative = S[i] == '-';
    ++i;
  }
  unsigned base = 10;
  if (i < S.size() && (S[i] == '$' || S[i] == 'x' || S[i] == 'X')) {
    base = 16;
    ++i;
  } else if (i + 1 < S.size() && S[i] == '0' && (S[i + 1] == 'x' || S[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }

  // The magnitude is kept unsigned and held at the largest value the sign allows.
  constexpr std::uint64_t maxPositive = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  const std::uint64_t limit = negative ? maxPositive + 1 : maxPositive;
  std::uint64_t magnitude = 0;
  for (; i < S.size(); ++i) {
    int digit = HexDigit(S[i]);
    if (digit < 0 || static_cast<unsigned>(digit) >= base) break;
    if (magnitude > (limit - static_cast<unsigned>(digit)) / base) {
      magnitude = limit;
    } else {
      magnitude = magnitude * base + static_cast<unsigned>(digit);
    }
  }

  if (!negative) return static_cast<std::int64_t>(magnitude);
  if (magnitude == maxPositive + 1) return std::numeric_limits<std::int64_t>::min();
  return -static_cast<std::int64_t>(magnitude);
}

std::uint32_t HexToInt(std::string_view S) {
  // Each digit weighs 16 to the power of the digits after it, summed modulo 2^32: the
  // same as shifting in one digit at a time, so only the last eight digits count.
  std::uint32_t value = 0;
  for (char c : S) {
    int digit = HexDigit(c);
    value = value * 16u + static_cast<std::uint32_t>(digit < 0 ? 0 : digit);
  }
  return value;
}

void MaskPassword(std::string& S) {
  for (std::size_t i = 0; i < S.size(); ++i) {
    S[i] = static_cast<char>(static_cast<std::uint8_t>(S[i]) ^ PasswordMaskTable[i % 16]);
  }
}

void ParseContactPairs(std::string_view S, std::vector<std::string>& List) {
  // Whatever precedes the first separator (the number of contacts) is not used.
  std::size_t first = S.find(ContactSeparator);
  std::size_t start = first == std::string_view::npos ? 0 : first + 1;
  if (S.size() - start < 2) return;

  std::string name;
  std::string value;
  int separators = 0;
  for (std::size_t i = start; i < S.size(); ++i) {
    char c = S[i];
    if (c == ContactSeparator) {
      ++separators;
    } else if (separators % 2 == 0) {
      name += c;
    } else {
      value += c;
    }
    if (separators == 2) {
      if (!name.empty() && !value.empty()) List.push_back(name + "=" + value);
      name.clear();
      value.clear();
      separators = 0;
    }
  }
}

std::string XmlTagValue(std::string_view Name, std::string_view S) {
  std::string open = std::string("<").append(Name).append(">");
  std::string close = std::string("</").append(Name).append(">");
  std::size_t openAt = S.find(open);
  std::size_t closeAt = S.find(close);
  if (openAt == std::string_view::npos || closeAt == std::string_view::npos) return {};
  std::size_t valueAt = openAt + open.size();
  // A closing tag that comes first (or inside the opening tag) gives no value.
  if (closeAt <= valueAt) return {};
  return std::string(S.substr(valueAt, closeAt - valueAt));
}

std::pair<std::string, std::string> SplitUrlText(std::string_view S) {
  const std::size_t separator = S.find('\xFE');
  if (separator == std::string_view::npos) return {std::string(), std::string(S)};
  return {std::string(S.substr(0, separator)), std::string(S.substr(separator + 1))};
}

}  // namespace icq
