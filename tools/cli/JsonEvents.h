// One JSON object per line for the events that caldrin-cli's login reports.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace icq::cli {

/// Text as a JSON string literal, quotes included. Text must be UTF-8; quotes, backslashes
/// and control characters are escaped, everything else is copied.
std::string JsonString(std::string_view Text);

/// Builds {"event":"Name", ...} one member at a time; Line() gives it without a line end.
class TJsonLine {
 public:
  explicit TJsonLine(std::string_view Event);
  /// A text member from the client's Windows-1252 text (converted to UTF-8).
  TJsonLine& Text(std::string_view Name, std::string_view Ansi);
  TJsonLine& Number(std::string_view Name, std::int64_t Value);
  std::string Line() const { return Json + "}"; }

 private:
  void Member(std::string_view Name);
  std::string Json;
};

}  // namespace icq::cli
