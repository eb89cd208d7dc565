// Options through QCommandLineParser, with wrong usage told in the programs' own words.
#include "tools/common/CommandLine.h"

#include "tools/common/ProxyUrl.h"

#include <QCommandLineParser>
#include <QStringList>

#include <cstdlib>

namespace icq::common {

namespace {

// The argument as written ("--bogus", "-x") whose option name is Name.
std::string WrittenAs(const std::vector<std::string>& Args, const QString& Name) {
  // Qt reports unknown options without their dashes, so this looks for how the user actually wrote
  // one: for "--bogus=1" and Name "bogus" it returns "--bogus"; arguments after "--" are
  // positional and are not searched; when nothing matches, a one-letter name gets "-" and a longer
  // one gets "--".
  const std::string name = Name.toStdString();
  for (const std::string& arg : Args) {
    if (arg == "--") break;
    const std::string written = arg.substr(0, arg.find('='));
    if (written == "--" + name || written == "-" + name) return written;
  }
  return (name.size() == 1 ? "-" : "--") + name;
}

// Qt's "Missing value after '--x'." and "Unexpected value after '--x'.": the option, or
// the empty string when Text is neither.
std::string QuotedOption(const QString& Text, const QString& Start) {
  // Example: "Missing value after '--server'." with that Start leaves "--server'.", and the text
  // before the quote, "--server", is returned; without a closing quote the result is empty and the
  // caller goes on to its next case.
  if (!Text.startsWith(Start)) return {};
  const QString rest = Text.mid(Start.size());
  const auto end = rest.indexOf(QLatin1Char('\''));
  return end < 0 ? std::string() : rest.left(end).toStdString();
}

}  // namespace

std::optional<std::string> ProcessEnvironment(const char* Name) {
  const char* value = std::getenv(Name);
  if (!value) return std::nullopt;
  return std::string(value);
}

const char* ProgramVersion() { return CALDRIN_VERSION; }

TArguments ParseArguments(QCommandLineParser& Parser, const std::vector<std::string>& Args) {
  const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Shows this help."));
  Parser.addOption(help);
  const QCommandLineOption version = Parser.addVersionOption();

  // QCommandLineParser::parse treats the first element as the program name, so a placeholder goes
  // first and Args are all parsed as arguments.
  QStringList arguments{QStringLiteral("program")};
  for (const std::string& arg : Args) arguments << QString::fromStdString(arg);

  TArguments result;
  if (!Parser.parse(arguments)) {
    // Unknown options are reported before the other errors, and only the first of them is named.
    const QStringList unknown = Parser.unknownOptionNames();
    const QString text = Parser.errorText();
    if (!unknown.isEmpty()) {
      result.Error = "unknown option \"" + WrittenAs(Args, unknown.front()) + "\"";
    } else if (auto missing = QuotedOption(text, QStringLiteral("Missing value after '")); !missing.empty()) {
      result.Error = missing + " needs a value";
    } else if (auto unexpected = QuotedOption(text, QStringLiteral("Unexpected value after '")); !unexpected.empty()) {
      result.Error = unexpected + " takes no value";
    } else {
      // Any other error from Qt is passed on in Qt's own words.
      result.Error = text.toStdString();
    }
    return result;
  }
  result.Ok = true;
  result.Help = Parser.isSet(help);
  result.Version = Parser.isSet(version);
  return result;
}

std::optional<std::string> LastValue(const QCommandLineParser& Parser, const char* Name) {
  // A repeated option keeps every value; "--server a --server b" yields "b".
  const QStringList values = Parser.values(QString::fromLatin1(Name));
  if (values.isEmpty()) return std::nullopt;
  return values.back().toStdString();
}

bool CountOption(const QCommandLineParser& Parser, const char* Name, std::uint64_t Min, std::uint64_t Max,
                 std::size_t& Field, std::string& Error) {
  const auto value = LastValue(Parser, Name);
  // An absent option leaves Field untouched and counts as success.
  if (!value) return true;
  // ParseDecimal enforces Max and this line enforces Min: with Min 1, "0" gives the error --name:
  // "0" is not a number from 1 to Max.
  const auto number = ParseDecimal(*value, Max);
  if (!number || *number < Min) {
    Error = std::string("--") + Name + ": \"" + *value + "\" is not a number from " + std::to_string(Min) + " to " +
            std::to_string(Max);
    return false;
  }
  Field = static_cast<std::size_t>(*number);
  return true;
}

bool ChooseServerAndProxy(const std::optional<std::string>& ServerOption,
                          const std::optional<std::string>& ProxyOption, const TEnvironment& Env,
                          TEndpoint& Server, TProxySettings& Proxy, std::string& Error) {
  std::optional<std::string> server = ServerOption;
  std::string serverSource = "--server";
  // The environment is consulted only when the option is absent and Env is given; an empty
  // CALDRIN_SERVER counts as unset.
  if (!server && Env) {
    auto fromEnv = Env("CALDRIN_SERVER");
    if (fromEnv && !fromEnv->empty()) {
      server = std::move(fromEnv);
      serverSource = "CALDRIN_SERVER";
    }
  }
  if (server) {
    std::string problem;
    // The incoming Server.Port is passed as the default, so a value without ":PORT" keeps the
    // default port.
    auto endpoint = ParseHostPort(*server, Server.Port, problem);
    if (!endpoint) {
      Error = serverSource + ": " + problem;
      return false;
    }
    Server = std::move(*endpoint);
  }

  std::optional<std::string> proxy = ProxyOption;
  std::string proxySource = "--proxy";
  if (!proxy && Env) {
    // ALL_PROXY is tried before all_proxy, and a value whose scheme is not socks (an http URL,
    // say) is skipped instead of reported; --proxy with such a scheme still fails in
    // ParseProxyUrl.
    for (const char* name : {"ALL_PROXY", "all_proxy"}) {
      auto fromEnv = Env(name);
      if (fromEnv && HasProxyScheme(*fromEnv)) {
        proxy = std::move(fromEnv);
        proxySource = name;
        break;
      }
    }
  }
  if (proxy) {
    std::string problem;
    auto settings = ParseProxyUrl(*proxy, problem);
    if (!settings) {
      Error = proxySource + ": " + problem;
      return false;
    }
    Proxy = std::move(*settings);
  }
  // With neither source given, Server and Proxy keep the defaults they came in with.
  return true;
}

}  // namespace icq::common
