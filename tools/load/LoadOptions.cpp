// caldrin-load's command line: counts, concurrency, the server's address.
#include "tools/load/LoadOptions.h"

#include "tools/common/CommandLine.h"

#include <QCommandLineParser>
#include <QStringList>

namespace icq::load {

// Printed both after a bad command line and for --help; it ends with a line end, so callers add
// none.
std::string LoadUsage() {
  return "usage: caldrin-load [--server HOST[:PORT]] [--registrations N] [--logins N] [--contacts N]\n"
         "                    [--messages N] [--concurrency N] [--deadline SECONDS] [--json]\n"
         "       caldrin-load --help | --version\n"
         "  --server HOST[:PORT]  the caldrin-server to load (default 127.0.0.1:5190)\n"
         "  --registrations N     new accounts to register (default 100)\n"
         "  --logins N            sign-ons of the new accounts, which stay signed on (default 0)\n"
         "  --contacts N          other new accounts on each signed-on contact list (default 5)\n"
         "  --messages N          messages sent within each pair of signed-on accounts (default 0)\n"
         "  --concurrency N       registrations and sign-ons under way at once (default 8)\n"
         "  --deadline SECONDS    the run gives up after this long (default 300)\n"
         "  --json                one JSON object per phase instead of text\n"
         "Prints, for each phase, the count done and failed, the rate and the latency percentiles;\n"
         "exits 0 when nothing failed, 1 otherwise, 2 on a bad command line.\n"
         "The server must allow one address this many registrations, logins, connections and queued\n"
         "hashes (see caldrin-server --help).\n";
}

// Errors are checked in order and the first one returns with Ok false; Help and Version are set
// only after the arguments as a whole parse and no positional word remains, so main looks at them
// only when Ok is true.
TLoadOptions ParseLoadOptions(const std::vector<std::string>& Args) {
  TLoadOptions result;
  QCommandLineParser parser;
  parser.addOption(QCommandLineOption(QStringLiteral("server"), QString(), QStringLiteral("HOST")));
  for (const char* name : {"registrations", "logins", "contacts", "messages", "concurrency", "deadline"})
    parser.addOption(QCommandLineOption(QString::fromLatin1(name), QString(), QStringLiteral("N")));
  parser.addOption(QCommandLineOption(QStringLiteral("json")));
  const common::TArguments arguments = common::ParseArguments(parser, Args);
  if (!arguments.Ok) {
    result.Error = arguments.Error;
    return result;
  }
  // Any leftover word that is not an option is reported as unknown rather than ignored.
  if (const QStringList words = parser.positionalArguments(); !words.isEmpty()) {
    result.Error = "unknown option \"" + words.front().toStdString() + "\"";
    return result;
  }
  result.Help = arguments.Help;
  result.Version = arguments.Version;
  TLoadSettings& settings = result.Settings;
  if (auto value = common::LastValue(parser, "server")) {
    std::string error;
    // A --server without a port uses 5190, so "example.host" becomes example.host:5190; the error
    // names --server here because ParseHostPort leaves the option out.
    auto address = common::ParseHostPort(*value, 5190, error);
    if (!address) {
      result.Error = "--server: " + error;
      return result;
    }
    settings.Host = address->Host;
    settings.Port = address->Port;
  }
  // Each option gets its own bounds, and result.Error is handed over for the message when the
  // value is out of range.
  const auto count = [&](const char* Name, std::uint64_t Min, std::uint64_t Max, std::size_t& Field) {
    return common::CountOption(parser, Name, Min, Max, Field, result.Error);
  };
  // The deadline goes through a size_t because the count helper fills size_t fields; it is kept in
  // seconds and converted back once all counts are read.
  std::size_t deadline = static_cast<std::size_t>(settings.Deadline.count());
  if (!count("registrations", 0, 1000000, settings.Registrations) || !count("logins", 0, 1000000, settings.Logins) ||
      !count("contacts", 0, 1000, settings.Contacts) || !count("messages", 0, 1000000, settings.Messages) ||
      !count("concurrency", 1, 10000, settings.Concurrency) || !count("deadline", 1, 86400, deadline))
    return result;
  settings.Deadline = std::chrono::seconds(deadline);
  // Sign-ons use registered accounts one for one, so asking for more sign-ons than registrations
  // is refused here.
  if (settings.Logins > settings.Registrations) {
    result.Error = "--logins: at most as many as --registrations";
    return result;
  }
  settings.Json = parser.isSet(QStringLiteral("json"));
  result.Ok = true;
  return result;
}

}  // namespace icq::load
