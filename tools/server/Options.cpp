// caldrin-server's command line: options, values and their checks.
#include "tools/server/Options.h"

#include "tools/server/AdminCommand.h"

#include "tools/common/CommandLine.h"
#include "tools/common/Values.h"

#include <QCommandLineParser>
#include <QStringList>

#include <charconv>
#include <chrono>
#include <optional>
#include <cstdlib>

namespace icq::server {
namespace {

// The floor for CALDRIN_SERVER_HASH_ITERATIONS: a lower value is ignored and the default count
// stays.
constexpr int MinHashIterations = 1000;

// A result that carries only Message; ParseServerOptions sets Ok just before its one successful
// return.
TServerOptions Fail(std::string Message) {
  TServerOptions result;
  result.Error = std::move(Message);
  return result;
}

/// Seconds with up to three decimals, from 0.001 to Max; nothing otherwise.
std::optional<std::chrono::milliseconds> ParseSeconds(const std::string& Text, std::uint64_t Max) {
  // Split at the first dot: "1.5" gives whole "1" and fraction "5". "1." and ".5" are rejected,
  // and so is "1.2345", for having more than three decimals.
  const auto dot = Text.find('.');
  const std::string whole = Text.substr(0, dot);
  std::string fraction = dot == std::string::npos ? std::string() : Text.substr(dot + 1);
  if (whole.empty() || fraction.size() > 3 || (dot != std::string::npos && fraction.empty())) return std::nullopt;
  // The whole part is bounded by Max on its own, so for the sign-on timeout "86401" fails here.
  const auto seconds = common::ParseDecimal(whole, Max);
  // Zeros padded on the right turn the fraction into thousandths: "1.5" gives 1 * 1000 + 500 =
  // 1500 ms.
  fraction.resize(3, '0');
  const auto thousandths = common::ParseDecimal(fraction, 999);
  if (!seconds || !thousandths) return std::nullopt;
  const std::uint64_t ms = *seconds * 1000 + *thousandths;
  // The upper check catches Max plus a fraction: with Max 3600, "3600.5" gives 3600500 > 3600000.
  // "0" and "0.000" give 0 and are rejected.
  if (ms == 0 || ms > Max * 1000) return std::nullopt;
  return std::chrono::milliseconds(ms);
}


}  // namespace

std::string ServerUsage() {
  // SetInfoFields() supplies the field list at the end, so the text shows the fields that set-info
  // takes.
  return "usage: caldrin-server [--listen HOST:PORT] [--db PATH] [--first-uin N] [--offline-limit N]\n"
         "                      [--allow-md5-login] [limits]\n"
         "       caldrin-server [--db PATH] set-info UIN FIELD=VALUE...\n"
         "       caldrin-server --help | --version\n"
         "  --listen HOST:PORT  login service address (default 127.0.0.1:5190; port 0 picks a free port)\n"
         "  --db PATH           account database (default $XDG_DATA_HOME/caldrin/server.db; :memory: keeps none)\n"
         "  --first-uin N       first account number granted (default 100000)\n"
         "  --offline-limit N   messages kept for one offline account, 1 to 100000 (default 1000)\n"
         "  --allow-md5-login   accept the MD5 login; keeps the MD5 of each password the server sees\n"
         "Limits (per connection, per client address; SECONDS may have decimals):\n"
         "  --max-queued BYTES           bytes queued for a client that does not read before it is\n"
         "                               disconnected (default 16777216)\n"
         "  --signon-timeout SECONDS     a connection that has not signed on is closed this long after\n"
         "                               it opened (default 60)\n"
         "  --idle-timeout SECONDS       a signed-on connection is closed after this long without a\n"
         "                               whole frame from its client (default 3600)\n"
         "  --connections-per-address N  open connections per service from one address (default 64)\n"
         "  --hashes-per-address N       password hashes one address may have queued (default 4)\n"
         "  --registrations-per-hour N   new accounts per address and hour (default 5)\n"
         "  --logins-per-minute N        logins per address and minute (default 10)\n"
         "  --messages-per-window N      messages one account may send in 10 seconds (default 30)\n"
         "  --accept-retry SECONDS       out of file descriptors: try accepting again after this long\n"
         "                               when no connection closes first (default 1)\n"
         "The first line on standard output is the login service's HOST:PORT once it listens.\n"
         "set-info changes an account's details (values in UTF-8) and exits: 0 done, 1 database\n"
         "error, 2 bad arguments (unknown field, bad or too long value), 3 no such account. Fields:\n  " +
         SetInfoFields() + "\n";
}

TServerOptions ParseServerOptions(const std::vector<std::string>& Args) {
  QCommandLineParser parser;
  parser.addOption(QCommandLineOption(QStringLiteral("listen"), QString(), QStringLiteral("HOST:PORT")));
  parser.addOption(QCommandLineOption(QStringLiteral("db"), QString(), QStringLiteral("PATH")));
  parser.addOption(QCommandLineOption(QStringLiteral("first-uin"), QString(), QStringLiteral("N")));
  parser.addOption(QCommandLineOption(QStringLiteral("offline-limit"), QString(), QStringLiteral("N")));
  parser.addOption(QCommandLineOption(QStringLiteral("allow-md5-login")));
  // Every limit is registered with the value name "N", though the usage text writes BYTES or
  // SECONDS for some of them.
  for (const char* name : {"max-queued", "signon-timeout", "idle-timeout", "connections-per-address",
                           "hashes-per-address", "registrations-per-hour", "logins-per-minute", "messages-per-window",
                           "accept-retry"})
    parser.addOption(QCommandLineOption(QString::fromLatin1(name), QString(), QStringLiteral("N")));
  const common::TArguments arguments = common::ParseArguments(parser, Args);
  // Errors from the argument parser return at once, before any value is checked.
  if (!arguments.Ok) return Fail(arguments.Error);
  TServerOptions result;
  // Any positional argument must start with "set-info"; the whole list, "set-info" included, goes
  // into Command unchecked.
  if (const QStringList words = parser.positionalArguments(); !words.isEmpty()) {
    if (words.front() != QStringLiteral("set-info"))
      return Fail("unknown option \"" + words.front().toStdString() + "\"");
    for (const QString& word : words) result.Command.push_back(word.toStdString());
  }
  result.Help = arguments.Help;
  result.Version = arguments.Version;
  if (auto value = common::LastValue(parser, "listen")) {
    std::string error;
    auto address = common::ParseListenAddress(*value, error);
    if (!address) return Fail("--listen: " + error);
    result.Settings.Host = std::move(address->Host);
    result.Settings.Port = address->Port;
  }
  if (auto value = common::LastValue(parser, "db")) {
    // An explicit empty path is refused rather than treated as the default.
    if (value->empty()) return Fail("--db needs a path");
    result.Settings.Database = *value;
  } else {
    // DefaultDatabasePath is called only when --db is absent.
    result.Settings.Database = DefaultDatabasePath();
  }
  if (auto value = common::LastValue(parser, "first-uin")) {
    auto uin = common::ParseUin(*value);
    if (!uin) return Fail("--first-uin: \"" + *value + "\" is not an account number (1 to 4294967295)");
    result.Settings.Limits.FirstUIN = *uin;
  }
  if (auto value = common::LastValue(parser, "offline-limit")) {
    auto limit = common::ParseDecimal(*value, 100000);
    // ParseDecimal bounds the value at 100000; 0 passes it and is refused separately.
    if (!limit || *limit == 0) return Fail("--offline-limit: \"" + *value + "\" is not a number from 1 to 100000");
    result.Settings.OfflineLimit = static_cast<std::size_t>(*limit);
  }
  result.Settings.Limits.AllowMd5Login = parser.isSet(QStringLiteral("allow-md5-login"));
  TServerSettings& settings = result.Settings;
  // Writes its error into result.Error, which the chain below passes on to Fail.
  const auto count = [&](const char* Name, std::uint64_t Min, std::uint64_t Max, std::size_t& Field) -> bool {
    return common::CountOption(parser, Name, Min, Max, Field, result.Error);
  };
  const auto seconds = [&](const char* Name, std::uint64_t Max, std::chrono::milliseconds& Field) -> bool {
    const auto value = common::LastValue(parser, Name);
    if (!value) return true;
    const auto time = ParseSeconds(*value, Max);
    if (!time) {
      result.Error = std::string("--") + Name + ": \"" + *value + "\" is not a time from 0.001 to " +
                     std::to_string(Max) + " seconds";
      return false;
    }
    Field = *time;
    return true;
  };
  // The options are checked in this order and the first bad one stops the rest, so only one error
  // is reported. --max-queued goes from 65536 to 2^32 bytes; the time limits cap at a day, a week
  // and an hour.
  if (!count("max-queued", 65536, std::uint64_t(1) << 32, settings.Connections.MaxQueued) ||
      !count("connections-per-address", 1, 1000000, settings.Connections.PerAddress) ||
      !count("hashes-per-address", 1, 100000, settings.Limits.HashesPerAddress) ||
      !count("registrations-per-hour", 1, 100000000, settings.Limits.RegistrationsPerHour) ||
      !count("logins-per-minute", 1, 100000000, settings.Limits.LoginsPerWindow) ||
      !count("messages-per-window", 1, 100000000, settings.MessageLimits.MessagesPerWindow) ||
      !seconds("signon-timeout", 86400, settings.Connections.SignOnTimeout) ||
      !seconds("idle-timeout", 7 * 86400, settings.Connections.IdleTimeout) ||
      !seconds("accept-retry", 3600, settings.AcceptRetry))
    return Fail(result.Error);
  // Test suites run the program many times; they may lower the hashing cost of new
  // accounts, though never below a floor. Stored accounts keep their own count.
  if (const char* iterations = std::getenv("CALDRIN_SERVER_HASH_ITERATIONS")) {
    const std::string_view text(iterations);
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars has to consume the whole text, so "2000x" is ignored. Values that are out of
    // range or below 1000, negative ones included, are dropped silently, with no error.
    if (error == std::errc() && end == text.data() + text.size() && value >= MinHashIterations) {
      result.Settings.HashIterations = value;
    }
  }
  // The same for the memory of new Argon2id records, in KiB (the library's floor is 8).
  if (const char* memory = std::getenv("CALDRIN_SERVER_HASH_MEMORY")) {
    // The value is bounded at 1 << 20 KiB; values under 8 are ignored and the default cost stays.
    if (const auto kib = common::ParseDecimal(memory, 1u << 20); kib && *kib >= 8) {
      // Kept in bytes: 64 KiB becomes 65536.
      result.Settings.Limits.HashCost.Memory = static_cast<std::size_t>(*kib) * 1024;
      // Ops drops to 1 whenever the memory override is taken.
      result.Settings.Limits.HashCost.Ops = 1;
    }
  }
  // Ok is set only here, after every option has passed.
  result.Ok = true;
  return result;
}

}  // namespace icq::server
