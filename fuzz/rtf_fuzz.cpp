// Fuzz target: rich-text messages converted to plain text.
#include "icqworks/TextHelpers.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string text = icq::RtfToText(input);
  // Each word gives at most its own length plus one byte (a line break for "par"), and
  // a text that is not rich text comes back as it is.
  if (text.size() > 2 * input.size()) std::abort();
  if (input.substr(0, 6) != "{\\rtf1" && text != input) std::abort();
  return 0;
}
