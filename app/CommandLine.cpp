// Parsing of the wizard's command line, on the option and value parsers the programs share.
#include "app/CommandLine.h"

#include <QCommandLineParser>
#include <QStringList>

namespace icq::app {

namespace {
// An Ok-false result that carries Message; its Options keep their defaults.
TWizardParse Fail(std::string Message) {
  TWizardParse result;
  result.Error = std::move(Message);
  return result;
}
}  // namespace

// Builds a parser with the two valued options and leaves --help, --version and malformed options
// to common::ParseArguments. Help and version return Ok at once, before the server and proxy are
// chosen, so nothing from the environment is checked for them.
TWizardParse ParseWizardCommandLine(const std::vector<std::string>& Args, const common::TEnvironment& Env) {
  QCommandLineParser parser;
  parser.addOption(QCommandLineOption(QStringLiteral("server"), QString(), QStringLiteral("HOST[:PORT]")));
  parser.addOption(QCommandLineOption(QStringLiteral("proxy"), QString(), QStringLiteral("URL")));
  const common::TArguments arguments = common::ParseArguments(parser, Args);
  if (!arguments.Ok) return Fail(arguments.Error);
  // Any leftover word is refused, and only the first one is named: "caldrin foo bar" fails with
  // unknown option "foo".
  if (const QStringList words = parser.positionalArguments(); !words.isEmpty())
    return Fail("unknown option \"" + words.front().toStdString() + "\"");

  TWizardParse result;
  result.Options.Help = arguments.Help;
  result.Options.Version = arguments.Version;
  if (arguments.Help || arguments.Version) {
    result.Ok = true;
    return result;
  }
  // Starts from the defaults login.icq.com:5190. ChooseServerAndProxy replaces them with the last
  // --server value or the environment, and fills Proxy. When it fails, its message becomes the
  // parse error and no options are returned.
  common::TEndpoint server{result.Options.ServerHost, result.Options.ServerPort};
  std::string error;
  if (!common::ChooseServerAndProxy(common::LastValue(parser, "server"), common::LastValue(parser, "proxy"), Env,
                                    server, result.Options.Proxy, error))
    return Fail(error);
  result.Options.ServerHost = std::move(server.Host);
  result.Options.ServerPort = server.Port;
  result.Ok = true;
  return result;
}

std::string WizardUsageText() {
  return "usage: caldrin [--server HOST[:PORT]] [--proxy URL]\n"
         "       caldrin --help | --version\n"
         "\n"
         "Opens the wizard that registers a new ICQ account number.\n"
         "\n"
         "  --server HOST[:PORT]  login server; default $CALDRIN_SERVER, then login.icq.com:5190\n"
         "  --proxy URL           socks4://[USER@]HOST:PORT, socks4a://..., socks5://[USER[:PASSWORD]@]HOST:PORT\n"
         "                        or socks5h://... (the proxy resolves the server's name);\n"
         "                        default $ALL_PROXY or $all_proxy when it holds such a URL\n";
}

}  // namespace icq::app
