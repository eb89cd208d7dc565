// caldrin-server's command line: options, values and their checks.
#include "tools/server/Options.h"

#include "tools/server/AdminCommand.h"

#include "tools/common/CommandLine.h"
#include "tools/common/Values.h"

#include <QCommandLineParser>
#include <QStringList>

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

}  // namespace

std::string ServerUsage() {
  return "usage: caldrin-server [--listen HOST:PORT] [--db PATH] [--first-uin N] [--offline-limit N]\n"
         "                      [--allow-md5-login]\n"
         "       caldrin-server [--db PATH] set-info UIN FIELD=VALUE...\n"
         "       caldrin-server --help | --version\n"
         "  --listen HOST:PORT  login service address (default 127.0.0.1:5190; port 0 picks a free port)\n"
         "  --db PATH           account database (default $XDG_DATA_HOME/caldrin/server.db; :memory: keeps none)\n"
         "  --first-uin N       first account number granted (default 100000)\n"
         "  --offline-limit N   messages kept for one offline account, 1 to 100000 (default 1000)\n"
         "  --allow-md5-login   accept the MD5 login; keeps the MD5 of each password the server sees\n"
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
  const common::TArguments arguments = common::ParseArguments(parser, Args);
  if (!arguments.Ok) return Fail(arguments.Error);
  TServerOptions result;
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
    if (value->empty()) return Fail("--db needs a path");
    result.Settings.Database = *value;
  } else {
    result.Settings.Database = DefaultDatabasePath();
  }
  if (auto value = common::LastValue(parser, "first-uin")) {
    auto uin = common::ParseUin(*value);
    if (!uin) return Fail("--first-uin: \"" + *value + "\" is not an account number (1 to 4294967295)");
    result.Settings.Limits.FirstUIN = *uin;
  }
  if (auto value = common::LastValue(parser, "offline-limit")) {
    auto limit = common::ParseDecimal(*value, 100000);
    if (!limit || *limit == 0) return Fail("--offline-limit: \"" + *value + "\" is not a number from 1 to 100000");
    result.Settings.OfflineLimit = static_cast<std::size_t>(*limit);
  }
  result.Settings.Limits.AllowMd5Login = parser.isSet(QStringLiteral("allow-md5-login"));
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
