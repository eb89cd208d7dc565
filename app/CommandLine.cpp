// Parsing of the wizard's command line, on the server and proxy parsers of caldrin-cli.
#include "app/CommandLine.h"

#include "tools/cli/ProxyUrl.h"
#include "tools/cli/Values.h"

#include <optional>
#include <string_view>

namespace icq::app {

namespace {
TWizardParse Fail(std::string Message) {
  TWizardParse result;
  result.Error = std::move(Message);
  return result;
}
}  // namespace

TWizardParse ParseWizardCommandLine(const std::vector<std::string>& Args, const cli::TEnvironment& Env) {
  TWizardParse result;
  std::optional<std::string> server;
  std::optional<std::string> proxy;
  for (std::size_t i = 0; i < Args.size(); ++i) {
    std::string_view arg = Args[i];
    std::optional<std::string_view> inlineValue;
    if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
      inlineValue = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
    }
    if (arg == "--help" || arg == "-h") {
      if (inlineValue) return Fail(std::string(arg) + " takes no value");
      result.Options.Help = true;
      continue;
    }
    if (arg != "--server" && arg != "--proxy") return Fail("unknown option \"" + std::string(arg) + "\"");
    std::string value;
    if (inlineValue) {
      value = std::string(*inlineValue);
    } else {
      if (i + 1 >= Args.size()) return Fail(std::string(arg) + " needs a value");
      value = Args[++i];
    }
    (arg == "--server" ? server : proxy) = std::move(value);
  }
  if (result.Options.Help) {
    result.Ok = true;
    return result;
  }

  std::string serverSource = "--server";
  if (!server && Env) {
    auto fromEnv = Env("CALDRIN_SERVER");
    if (fromEnv && !fromEnv->empty()) {
      server = std::move(fromEnv);
      serverSource = "CALDRIN_SERVER";
    }
  }
  if (server) {
    std::string error;
    auto endpoint = cli::ParseHostPort(*server, result.Options.ServerPort, error);
    if (!endpoint) return Fail(serverSource + ": " + error);
    result.Options.ServerHost = std::move(endpoint->Host);
    result.Options.ServerPort = endpoint->Port;
  }

  std::string proxySource = "--proxy";
  if (!proxy && Env) {
    for (const char* name : {"ALL_PROXY", "all_proxy"}) {
      auto fromEnv = Env(name);
      if (fromEnv && cli::HasProxyScheme(*fromEnv)) {
        proxy = std::move(fromEnv);
        proxySource = name;
        break;
      }
    }
  }
  if (proxy) {
    std::string error;
    auto settings = cli::ParseProxyUrl(*proxy, error);
    if (!settings) return Fail(proxySource + ": " + error);
    result.Options.Proxy = std::move(*settings);
  }
  result.Ok = true;
  return result;
}

std::string WizardUsageText() {
  return "usage: caldrin [--server HOST[:PORT]] [--proxy URL]\n"
         "\n"
         "Opens the wizard that registers a new ICQ account number.\n"
         "\n"
         "  --server HOST[:PORT]  login server; default $CALDRIN_SERVER, then login.icq.com:5190\n"
         "  --proxy URL           socks4://[USER@]HOST:PORT, socks4a://..., socks5://[USER[:PASSWORD]@]HOST:PORT\n"
         "                        or socks5h://... (the proxy resolves the server's name);\n"
         "                        default $ALL_PROXY or $all_proxy when it holds such a URL\n";
}

}  // namespace icq::app
