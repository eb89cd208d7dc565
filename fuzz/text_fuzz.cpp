// Fuzz target: the text helpers that read what other clients send. The first byte picks
// the helper; the rest is its input (for tag values: the name, a zero byte, the text).
#include "icqworks/TextHelpers.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

void Check(bool Condition) {
  if (!Condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 6) {
    case 0: {
      std::string text = icq::Utf8ToAnsi(input);
      // Never longer than its input: a sequence gives at most one byte per byte.
      Check(text.size() <= input.size());
      break;
    }
    case 1: {
      std::string text = icq::Utf8SeqToAnsi(input);
      Check(text.size() <= input.size());
      break;
    }
    case 2: {
      std::vector<std::string> list;
      icq::ParseContactPairs(input, list);
      for (const std::string& line : list) Check(line.find('=') != std::string::npos);
      break;
    }
    case 3: {
      std::size_t zero = input.find('\0');
      std::string_view name = input.substr(0, zero);
      std::string_view text = zero == std::string_view::npos ? std::string_view{} : input.substr(zero + 1);
      std::string value = icq::XmlTagValue(name, text);
      Check(value.empty() || text.find(value) != std::string_view::npos);
      break;
    }
    case 4: {
      std::int64_t value = icq::StrToNum(input);
      Check(icq::StrToNum(icq::NumToStr(value)) == value);
      icq::HexToInt(input);
      break;
    }
    case 5: {
      std::string password(input);
      icq::MaskPassword(password);
      icq::MaskPassword(password);
      Check(password == input);
      break;
    }
  }
  return 0;
}
