// What the programs' command lines share: the environment, the parsing of options with
// QCommandLineParser in the programs' own words, the version, and the server and proxy
// chosen from options or the environment.
#pragma once

#include "net/ProxySettings.h"
#include "tools/common/Values.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QCommandLineParser;

namespace icq::common {

/// Reads an environment variable: nullopt when it is not set.
using TEnvironment = std::function<std::optional<std::string>(const char* Name)>;

/// The process's own environment.
std::optional<std::string> ProcessEnvironment(const char* Name);

/// The project's version ("0.1.0").
const char* ProgramVersion();

/// Outcome of parsing the options: Ok, or the reason of a wrong usage.
struct TArguments {
  bool Ok = false;
  std::string Error;
  /// -h or --help, and -v or --version, were given.
  bool Help = false;
  bool Version = false;
};

/// Adds -h/--help and -v/--version to Parser, then parses Args (the arguments after the
/// program name). Values come as the next argument or after "=". A wrong usage is told as
/// the programs tell it: unknown option "--x", --x needs a value, --x takes no value.
/// Positional arguments are left to the caller (Parser.positionalArguments()).
TArguments ParseArguments(QCommandLineParser& Parser, const std::vector<std::string>& Args);

/// The value of a scalar option given at least once: the last one.
std::optional<std::string> LastValue(const QCommandLineParser& Parser, const char* Name);

/// Option Name as a whole number from Min to Max into Field, left as it is when the option
/// is absent; false with Error (--name: "x" is not a number from Min to Max) otherwise.
bool CountOption(const QCommandLineParser& Parser, const char* Name, std::uint64_t Min, std::uint64_t Max,
                 std::size_t& Field, std::string& Error);

/// The server to reach and the proxy to go through. Server and Proxy come in with their
/// defaults. Without ServerOption, CALDRIN_SERVER when not empty; without ProxyOption, the
/// first of ALL_PROXY and all_proxy that holds a socks URL (other schemes are ignored).
/// On a bad value returns false with Error naming where it came from ("--server: ...",
/// "ALL_PROXY: ...").
bool ChooseServerAndProxy(const std::optional<std::string>& ServerOption,
                          const std::optional<std::string>& ProxyOption, const TEnvironment& Env,
                          TEndpoint& Server, TProxySettings& Proxy, std::string& Error);

}  // namespace icq::common
