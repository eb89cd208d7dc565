// caldrin-cli's command line: the command, its options, and the environment fallbacks.
#pragma once

#include "net/ProxySettings.h"
#include "tools/common/CommandLine.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace icq::cli {

enum class TCommand { None, Register, Login };

/// Everything the command line and the environment decide.
struct TOptions {
  TCommand Command = TCommand::None;
  /// --help was given: print the usage text and do nothing else.
  bool Help = false;
  /// --version was given: print the program's name and version and do nothing else.
  bool Version = false;
  std::string ServerHost = "login.icq.com";
  std::uint16_t ServerPort = 5190;
  TProxySettings Proxy;
  /// Seconds; 0 means no time-out.
  std::uint8_t TimeOut = 30;
  bool Trace = false;
  // login only
  std::uint32_t UIN = 0;
  std::uint32_t Status = 0;
  /// Account numbers as decimal text without leading zeros.
  std::vector<std::string> Contacts;
  std::vector<std::string> Visible;
  std::vector<std::string> Invisible;
  /// --away: the automatic message sent back to contacts who ask for it, Windows-1252.
  std::string Away;
  /// --direct: attach a direct-connection manager (peer-to-peer connections to contacts).
  bool Direct = false;
};

using common::ProcessEnvironment;
using common::TEnvironment;

/// Outcome of parsing: Ok, or the reason of a wrong usage.
struct TParseResult {
  bool Ok = false;
  std::string Error;
  TOptions Options;
};

/// Parses the arguments after the program name. Options take their value as the next
/// argument or after "=" (--uin=123). Scalar options given twice keep the last value;
/// list options add up. Without --server, CALDRIN_SERVER, then login.icq.com; without
/// --proxy, ALL_PROXY then all_proxy when it holds a socks URL (other schemes are ignored).
TParseResult ParseCommandLine(const std::vector<std::string>& Args, const TEnvironment& Env);

/// The usage text, ending with a line end.
std::string UsageText();

}  // namespace icq::cli
