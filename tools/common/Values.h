// Values the programs' options take: unsigned numbers, account numbers and HOST[:PORT].
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace icq::common {

/// Decimal digits only (no sign, no spaces), at most Max; nullopt otherwise.
std::optional<std::uint64_t> ParseDecimal(std::string_view Text, std::uint64_t Max);
/// Decimal, or hexadecimal after "0x" or "0X", at most Max; nullopt otherwise.
std::optional<std::uint64_t> ParseCode(std::string_view Text, std::uint64_t Max);
/// An account number: decimal digits (leading zeros allowed), 1 to 4294967295.
std::optional<std::uint32_t> ParseUin(std::string_view Text);

/// A host and a port.
struct TEndpoint {
  std::string Host;
  std::uint16_t Port = 0;
};

/// An address to connect to: "HOST" or "HOST:PORT"; the port is 1 to 65535 and DefaultPort
/// stands when it is absent. On failure returns nullopt and Error says why (without naming
/// the option).
std::optional<TEndpoint> ParseHostPort(std::string_view Text, std::uint16_t DefaultPort, std::string& Error);

/// An address to listen on: "HOST:PORT" with the port required, 0 (any free port) to 65535.
std::optional<TEndpoint> ParseListenAddress(std::string_view Text, std::string& Error);

}  // namespace icq::common
