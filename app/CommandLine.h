// The wizard's command line: the server to register with and the proxy to go through.
#pragma once

#include "net/ProxySettings.h"
#include "tools/common/CommandLine.h"

#include <cstdint>
#include <string>
#include <vector>

namespace icq::app {

struct TWizardOptions {
  bool Help = false;
  bool Version = false;
  std::string ServerHost = "login.icq.com";
  std::uint16_t ServerPort = 5190;
  TProxySettings Proxy;
};

struct TWizardParse {
  bool Ok = false;
  std::string Error;
  TWizardOptions Options;
};

/// Parses `[--server HOST[:PORT]] [--proxy URL] [--help] [--version]` (values after a blank
/// or "="). Without --server, CALDRIN_SERVER, then login.icq.com:5190; without --proxy,
/// ALL_PROXY then all_proxy when it holds a socks URL.
TWizardParse ParseWizardCommandLine(const std::vector<std::string>& Args, const common::TEnvironment& Env);

/// The usage text, ending with a line end.
std::string WizardUsageText();

}  // namespace icq::app
