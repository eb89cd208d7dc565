// The system's text of an errno value, with either flavour of strerror_r.
#include "net/SystemError.h"

#include <cstring>

namespace icq {
namespace {

// XSI strerror_r: fills the buffer and returns 0 on success.
[[maybe_unused]] std::string TextOf(int Result, const char* Buffer, int Code) {
  return Result == 0 ? std::string(Buffer) : "Unknown error " + std::to_string(Code);
}

// GNU strerror_r: returns the text, which may or may not be in the buffer.
[[maybe_unused]] std::string TextOf(const char* Result, const char*, int) { return Result; }

}  // namespace

std::string SystemErrorText(int Code) {
  if (Code == 0) return {};
  char Buffer[256] = {};
  return TextOf(::strerror_r(Code, Buffer, sizeof Buffer), Buffer, Code);
}

std::string MessageWithCause(const std::string& Message, int Code) {
  if (Code == 0) return Message;
  return Message + " (" + SystemErrorText(Code) + ")";
}

}  // namespace icq
