// Parsing of the numbers and host names that the programs' options take.
#include "tools/common/Values.h"

namespace icq::common {

namespace {

// Only digits are accepted: no sign, no spaces and no prefix, and an empty text is refused; a to
// f, in either case, count only in base 16.
std::optional<std::uint64_t> ParseDigits(std::string_view Text, unsigned Base, std::uint64_t Max) {
  if (Text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : Text) {
    unsigned digit;
    if (c >= '0' && c <= '9')
      digit = static_cast<unsigned>(c - '0');
    else if (Base == 16 && c >= 'a' && c <= 'f')
      digit = static_cast<unsigned>(c - 'a' + 10);
    else if (Base == 16 && c >= 'A' && c <= 'F')
      digit = static_cast<unsigned>(c - 'A' + 10);
    else
      return std::nullopt;
    // This check keeps value * Base + digit within Max without overflowing. With Max 65535,
    // "65535" passes (6553 ≤ 65530 / 10 = 6553), but "65536" fails at the last digit (6553 > 65529
    // / 10 = 6552).
    if (digit > Max || value > (Max - digit) / Base) return std::nullopt;
    value = value * Base + digit;
  }
  return value;
}

// HOST[:PORT] with the port from MinPort to 65535; without a colon, DefaultPort when given.
std::optional<TEndpoint> ParseEndpoint(std::string_view Text, std::optional<std::uint16_t> DefaultPort,
                                       std::uint16_t MinPort, std::string& Error) {
  TEndpoint result;
  std::string_view host = Text;
  // The last colon separates the port; a host that still holds a colon is refused below.
  const auto colon = Text.rfind(':');
  if (colon != std::string_view::npos) {
    host = Text.substr(0, colon);
    const std::string_view port = Text.substr(colon + 1);
    auto value = ParseDecimal(port, 65535);
    // An empty port, as in "h:", fails here as not a number.
    if (!value || *value < MinPort) {
      Error = "port \"" + std::string(port) + "\" is not a number from " + std::to_string(MinPort) + " to 65535";
      return std::nullopt;
    }
    result.Port = static_cast<std::uint16_t>(*value);
  } else if (DefaultPort) {
    result.Port = *DefaultPort;
  } else {
    Error = std::string("\"").append(Text).append("\" is not HOST:PORT");
    return std::nullopt;
  }
  if (host.empty()) {
    Error = "the host name is missing";
    return std::nullopt;
  }
  // These characters refuse bracketed IPv6 forms, URL pieces, user parts and whitespace in a host.
  if (host.find_first_of(":[]/@ \t") != std::string_view::npos) {
    Error = std::string("\"").append(host).append("\" is not a host name or an IPv4 address");
    return std::nullopt;
  }
  result.Host = std::string(host);
  return result;
}

}  // namespace

std::optional<std::uint64_t> ParseDecimal(std::string_view Text, std::uint64_t Max) {
  return ParseDigits(Text, 10, Max);
}

std::optional<std::uint64_t> ParseCode(std::string_view Text, std::uint64_t Max) {
  // "0x1F" gives 31; "0x" alone is not longer than 2, so it goes to the decimal path and fails at
  // "x".
  if (Text.size() > 2 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X'))
    return ParseDigits(Text.substr(2), 16, Max);
  return ParseDigits(Text, 10, Max);
}

std::optional<std::uint32_t> ParseUin(std::string_view Text) {
  auto value = ParseDecimal(Text, 0xFFFFFFFFu);
  // The range is 1 to 4294967295; 0 is refused.
  if (!value || *value == 0) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

std::optional<TEndpoint> ParseHostPort(std::string_view Text, std::uint16_t DefaultPort, std::string& Error) {
  // The port must be 1 to 65535, and DefaultPort applies when there is no colon.
  return ParseEndpoint(Text, DefaultPort, 1, Error);
}

std::optional<TEndpoint> ParseListenAddress(std::string_view Text, std::string& Error) {
  // A listen address must name its port, and port 0 is allowed.
  return ParseEndpoint(Text, std::nullopt, 0, Error);
}

}  // namespace icq::common
