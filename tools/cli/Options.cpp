// Parsing of caldrin-cli's command line.
#include "tools/cli/Options.h"

#include "tools/cli/Values.h"

#include <cstdlib>
#include <string_view>

namespace icq::cli {

namespace {

constexpr std::uint16_t DefaultServerPort = 5190;

enum class TOptionId { Server, Proxy, TimeOut, Trace, Help, Uin, Status, Contacts, Visible, Invisible };

struct TOptionSpec {
  std::string_view Name;
  TOptionId Id;
  bool TakesValue;
  bool LoginOnly;
};

constexpr TOptionSpec OptionSpecs[] = {
    {"--server", TOptionId::Server, true, false},     {"--proxy", TOptionId::Proxy, true, false},
    {"--timeout", TOptionId::TimeOut, true, false},   {"--trace", TOptionId::Trace, false, false},
    {"--help", TOptionId::Help, false, false},        {"-h", TOptionId::Help, false, false},
    {"--uin", TOptionId::Uin, true, true},            {"--status", TOptionId::Status, true, true},
    {"--contacts", TOptionId::Contacts, true, true},  {"--visible", TOptionId::Visible, true, true},
    {"--invisible", TOptionId::Invisible, true, true},
};

TParseResult Fail(std::string Message) {
  TParseResult result;
  result.Error = std::move(Message);
  return result;
}

// Appends the account numbers of a comma-separated list; false with Error on a bad entry.
bool AddUinList(std::string_view Option, std::string_view Text, std::vector<std::string>& List, std::string& Error) {
  if (Text.empty()) return true;
  std::size_t start = 0;
  while (true) {
    const auto comma = Text.find(',', start);
    const std::string_view item = Text.substr(start, comma == std::string_view::npos ? comma : comma - start);
    auto uin = ParseUin(item);
    if (!uin) {
      Error = std::string(Option) + ": \"" + std::string(item) + "\" is not an account number (1 to 4294967295)";
      return false;
    }
    List.push_back(std::to_string(*uin));
    if (comma == std::string_view::npos) return true;
    start = comma + 1;
  }
}

}  // namespace

std::optional<std::string> ProcessEnvironment(const char* Name) {
  const char* value = std::getenv(Name);
  if (!value) return std::nullopt;
  return std::string(value);
}

TParseResult ParseCommandLine(const std::vector<std::string>& Args, const TEnvironment& Env) {
  TParseResult result;
  TOptions& options = result.Options;
  std::optional<std::string> server;
  std::optional<std::string> proxy;
  bool haveUin = false;

  std::size_t i = 0;
  if (!Args.empty() && Args[0] == "register") {
    options.Command = TCommand::Register;
    ++i;
  } else if (!Args.empty() && Args[0] == "login") {
    options.Command = TCommand::Login;
    ++i;
  }

  for (; i < Args.size(); ++i) {
    std::string_view arg = Args[i];
    std::optional<std::string_view> inlineValue;
    if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
      inlineValue = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
    }
    const TOptionSpec* known = nullptr;
    for (const auto& candidate : OptionSpecs) {
      if (candidate.Name == arg) known = &candidate;
    }
    if (!known) {
      if (options.Command == TCommand::None && !arg.starts_with("-"))
        return Fail("unknown command \"" + std::string(arg) + "\"");
      return Fail("unknown option \"" + std::string(arg) + "\"");
    }
    if (known->Id == TOptionId::Help) {
      if (inlineValue) return Fail(std::string(arg) + " takes no value");
      options.Help = true;
      continue;
    }
    if (options.Command == TCommand::None) return Fail("the command (register or login) must come first");
    if (known->LoginOnly && options.Command != TCommand::Login)
      return Fail(std::string(arg) + " belongs to the login command");

    std::string_view value;
    if (!known->TakesValue) {
      if (inlineValue) return Fail(std::string(arg) + " takes no value");
    } else if (inlineValue) {
      value = *inlineValue;
    } else {
      if (i + 1 >= Args.size()) return Fail(std::string(arg) + " needs a value");
      value = Args[++i];
    }

    std::string error;
    switch (known->Id) {
      case TOptionId::Server:
        server = std::string(value);
        break;
      case TOptionId::Proxy:
        proxy = std::string(value);
        break;
      case TOptionId::TimeOut: {
        auto seconds = ParseDecimal(value, 255);
        if (!seconds) return Fail("--timeout: \"" + std::string(value) + "\" is not a number of seconds from 0 to 255");
        options.TimeOut = static_cast<std::uint8_t>(*seconds);
        break;
      }
      case TOptionId::Trace:
        options.Trace = true;
        break;
      case TOptionId::Uin: {
        auto uin = ParseUin(value);
        if (!uin) return Fail("--uin: \"" + std::string(value) + "\" is not an account number (1 to 4294967295)");
        options.UIN = *uin;
        haveUin = true;
        break;
      }
      case TOptionId::Status: {
        auto code = ParseCode(value, 0xFFFFFFFFu);
        if (!code) return Fail("--status: \"" + std::string(value) + "\" is not a 32-bit code (decimal or 0x hex)");
        options.Status = static_cast<std::uint32_t>(*code);
        break;
      }
      case TOptionId::Contacts:
        if (!AddUinList(arg, value, options.Contacts, error)) return Fail(error);
        break;
      case TOptionId::Visible:
        if (!AddUinList(arg, value, options.Visible, error)) return Fail(error);
        break;
      case TOptionId::Invisible:
        if (!AddUinList(arg, value, options.Invisible, error)) return Fail(error);
        break;
      case TOptionId::Help:
        break;
    }
  }

  if (options.Help) {
    result.Ok = true;
    return result;
  }
  if (options.Command == TCommand::None) return Fail("no command given");
  if (options.Command == TCommand::Login && !haveUin) return Fail("login needs --uin");

  // The server: the option, then CALDRIN_SERVER, then the default.
  std::string serverSource = "--server";
  if (!server) {
    auto fromEnv = Env ? Env("CALDRIN_SERVER") : std::nullopt;
    if (fromEnv && !fromEnv->empty()) {
      server = fromEnv;
      serverSource = "CALDRIN_SERVER";
    }
  }
  if (server) {
    std::string error;
    auto endpoint = ParseHostPort(*server, DefaultServerPort, error);
    if (!endpoint) return Fail(serverSource + ": " + error);
    options.ServerHost = std::move(endpoint->Host);
    options.ServerPort = endpoint->Port;
  }

  // The proxy: the option, then the first of ALL_PROXY and all_proxy that holds a socks URL.
  std::string proxySource = "--proxy";
  if (!proxy && Env) {
    for (const char* name : {"ALL_PROXY", "all_proxy"}) {
      auto fromEnv = Env(name);
      if (fromEnv && HasProxyScheme(*fromEnv)) {
        proxy = fromEnv;
        proxySource = name;
        break;
      }
    }
  }
  if (proxy) {
    std::string error;
    auto settings = ParseProxyUrl(*proxy, error);
    if (!settings) return Fail(proxySource + ": " + error);
    options.Proxy = std::move(*settings);
  }

  result.Ok = true;
  return result;
}

std::string UsageText() {
  return "usage: caldrin-cli register [--server HOST[:PORT]] [--proxy URL] [--timeout SECONDS] [--trace]\n"
         "       caldrin-cli login --uin NUMBER [--server HOST[:PORT]] [--status CODE]\n"
         "                   [--contacts N,N,...] [--visible N,...] [--invisible N,...]\n"
         "                   [--proxy URL] [--timeout SECONDS] [--trace]\n"
         "       caldrin-cli --help\n"
         "\n"
         "register asks the server for a new account number and prints it on standard output.\n"
         "login signs on and prints every event as one JSON object per line until the\n"
         "connection ends or SIGINT or SIGTERM arrives.\n"
         "\n"
         "The password is read from standard input: asked without echo at a terminal (twice\n"
         "for register), otherwise the first line.\n"
         "\n"
         "  --server HOST[:PORT]  login server; default $CALDRIN_SERVER, then login.icq.com:5190\n"
         "  --proxy URL           socks4://[USER@]HOST:PORT, socks4a://..., socks5://[USER[:PASSWORD]@]HOST:PORT\n"
         "                        or socks5h://... (the proxy resolves the server's name);\n"
         "                        default $ALL_PROXY or $all_proxy when it holds such a URL\n"
         "  --timeout SECONDS     give up after this many seconds, 0 to 255; 0 waits forever;\n"
         "                        default 30\n"
         "  --trace               write every frame sent and received to standard error in hex,\n"
         "                        password bytes hidden\n"
         "  --uin NUMBER          the account to sign on with\n"
         "  --status CODE         status announced at sign-on, decimal or 0x hex; default 0\n"
         "  --contacts N,N,...    account numbers of the contact list\n"
         "  --visible N,...       visible list (sent when the status is invisible)\n"
         "  --invisible N,...     invisible list (sent otherwise)\n"
         "\n"
         "Exit status: 0 done, 1 failure (error, lost connection, time-out, refused login),\n"
         "2 wrong usage, 3 registration refused by the server.\n";
}

}  // namespace icq::cli
