// caldrin-server's command line: options, values and their checks.
#include "tools/server/Options.h"

#include "tools/server/Requests.h"

#include <charconv>
#include <cstdlib>

namespace icq::server {
namespace {

constexpr int MinHashIterations = 1000;

TServerOptions Fail(std::string Message) {
  TServerOptions result;
  result.Error = std::move(Message);
  return result;
}

bool ParsePort(std::string_view Text, std::uint16_t& Port) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(Text.data(), Text.data() + Text.size(), value);
  if (Text.empty() || error != std::errc() || end != Text.data() + Text.size() || value > 65535) return false;
  Port = static_cast<std::uint16_t>(value);
  return true;
}

}  // namespace

std::string ServerUsage() {
  return "usage: caldrin-server [--listen HOST:PORT] [--db PATH] [--first-uin N]\n"
         "  --listen HOST:PORT  login service address (default 127.0.0.1:5190; port 0 picks a free port)\n"
         "  --db PATH           account database (default $XDG_DATA_HOME/caldrin/server.db; :memory: keeps none)\n"
         "  --first-uin N       first account number granted (default 100000)\n"
         "The first line on standard output is the login service's HOST:PORT once it listens.\n";
}

TServerOptions ParseServerOptions(const std::vector<std::string>& Args) {
  TServerOptions result;
  bool haveDb = false;
  for (std::size_t i = 0; i < Args.size(); ++i) {
    std::string name = Args[i];
    std::string value;
    bool inlineValue = false;
    if (const auto eq = name.find('='); name.starts_with("--") && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      inlineValue = true;
    }
    if (name == "--help" || name == "-h") {
      result.Help = true;
      continue;
    }
    if (name != "--listen" && name != "--db" && name != "--first-uin") return Fail("unknown argument \"" + name + "\"");
    if (!inlineValue) {
      if (i + 1 >= Args.size()) return Fail(name + " needs a value");
      value = Args[++i];
    }
    if (name == "--listen") {
      const auto colon = value.rfind(':');
      if (colon == std::string::npos || colon == 0 || !ParsePort(std::string_view(value).substr(colon + 1), result.Settings.Port)) {
        return Fail("--listen: \"" + value + "\" is not HOST:PORT");
      }
      result.Settings.Host = value.substr(0, colon);
    } else if (name == "--db") {
      if (value.empty()) return Fail("--db needs a path");
      result.Settings.Database = value;
      haveDb = true;
    } else if (!ParseUinText(value, result.Settings.Limits.FirstUIN)) {
      return Fail("--first-uin: \"" + value + "\" is not an account number (1 to 4294967295)");
    }
  }
  if (!haveDb) result.Settings.Database = DefaultDatabasePath();
  // Test suites run the program many times; they may lower the hashing cost of new
  // accounts, though never below a floor. Stored accounts keep their own count.
  if (const char* iterations = std::getenv("CALDRIN_SERVER_HASH_ITERATIONS")) {
    const std::string_view text(iterations);
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc() && end == text.data() + text.size() && value >= MinHashIterations) {
      result.Settings.HashIterations = value;
    }
  }
  result.Ok = true;
  return result;
}

}  // namespace icq::server
