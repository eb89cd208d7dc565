// JSON lines of the login events: string escaping and the object builder.
#include "tools/cli/JsonEvents.h"

#include "icqworks/TextHelpers.h"

namespace icq::cli {

std::string JsonString(std::string_view Text) {
  static constexpr char Digits[] = "0123456789abcdef";
  std::string result;
  result.reserve(Text.size() + 2);
  result += '"';
  for (char ch : Text) {
    const auto b = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"': result += "\\\""; break;
      case '\\': result += "\\\\"; break;
      case '\b': result += "\\b"; break;
      case '\f': result += "\\f"; break;
      case '\n': result += "\\n"; break;
      case '\r': result += "\\r"; break;
      case '\t': result += "\\t"; break;
      default:
        if (b < 0x20) {
          result += "\\u00";
          result += Digits[b >> 4];
          result += Digits[b & 0x0F];
        } else {
          result += ch;
        }
    }
  }
  result += '"';
  return result;
}

TJsonLine::TJsonLine(std::string_view Event) : Json("{\"event\":" + JsonString(Event)) {}

void TJsonLine::Member(std::string_view Name) {
  Json += ',';
  Json += JsonString(Name);
  Json += ':';
}

TJsonLine& TJsonLine::Text(std::string_view Name, std::string_view Ansi) {
  Member(Name);
  Json += JsonString(AnsiToUtf8(Ansi));
  return *this;
}

TJsonLine& TJsonLine::Number(std::string_view Name, std::int64_t Value) {
  Member(Name);
  Json += std::to_string(Value);
  return *this;
}

}  // namespace icq::cli
