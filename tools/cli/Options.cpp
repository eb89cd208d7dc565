// Parsing of caldrin-cli's command line.
#include "tools/cli/Options.h"

#include "tools/common/PasswordText.h"
#include "tools/common/Values.h"

#include "icqworks/LookupTables.h"

#include <QCommandLineParser>
#include <QStringList>

#include <optional>
#include <string_view>

namespace icq::cli {

namespace {

using common::ParseCode;
using common::ParseDecimal;
using common::ParseUin;

// Starting port of the server endpoint passed to ChooseServerAndProxy, which may replace it along
// with the host; it matches the default ServerPort in TOptions.
constexpr std::uint16_t DefaultServerPort = 5190;

// Options with a value, and which of them belong to the login command.
struct TValueOption {
  const char* Name;
  const char* ValueName;
  // True when giving the option to the register command is a usage error; ParseCommandLine checks
  // this after the command is known.
  bool LoginOnly;
};

// One table drives both the registration of every valued option with QCommandLineParser and the
// login-only check. A new entry is accepted on the command line, but its value is read only where
// ParseCommandLine asks for it by name.
constexpr TValueOption ValueOptions[] = {
    {"server", "HOST[:PORT]", false}, {"proxy", "URL", false},       {"timeout", "SECONDS", false},
    {"uin", "NUMBER", true},          {"status", "NAME|CODE", true}, {"contacts", "N,N,...", true},
    {"visible", "N,...", true},       {"invisible", "N,...", true},  {"away", "TEXT", true},
};

// Ok stays false and Options keeps its defaults, so callers must test Ok before using Options.
TParseResult Fail(std::string Message) {
  TParseResult result;
  result.Error = std::move(Message);
  return result;
}

// Appends the account numbers of a comma-separated list; false with Error on a bad entry.
bool AddUinList(std::string_view Option, std::string_view Text, std::vector<std::string>& List, std::string& Error) {
  // An empty value adds nothing and succeeds, so --contacts= gives an empty list rather than an
  // error.
  if (Text.empty()) return true;
  std::size_t start = 0;
  while (true) {
    const auto comma = Text.find(',', start);
    // With Text "111,222", the first pass finds the comma at 3 and takes "111"; start becomes 4,
    // no comma remains, and substr(4, npos) takes "222". In "111,,222" the empty middle item
    // reaches ParseUin as empty text.
    const std::string_view item = Text.substr(start, comma == std::string_view::npos ? comma : comma - start);
    auto uin = ParseUin(item);
    if (!uin) {
      Error = std::string(Option) + ": \"" + std::string(item) + "\" is not an account number (1 to 4294967295)";
      return false;
    }
    // The stored text is the parsed number written again by to_string, not the text as given.
    List.push_back(std::to_string(*uin));
    if (comma == std::string_view::npos) return true;
    start = comma + 1;
  }
}

// Every value of a list option, in the order given.
bool AddUinLists(const QCommandLineParser& Parser, const char* Name, std::vector<std::string>& List,
                 std::string& Error) {
  // values returns every occurrence, so --contacts 1,2 --contacts 3 gives 1, 2, 3 in that order.
  for (const QString& value : Parser.values(QString::fromLatin1(Name))) {
    // Stops at the first bad entry; the entries already appended stay in List, but the caller
    // drops the whole result on failure.
    if (!AddUinList(std::string("--") + Name, value.toStdString(), List, Error)) return false;
  }
  return true;
}

}  // namespace

TParseResult ParseCommandLine(const std::vector<std::string>& Args, const TEnvironment& Env) {
  QCommandLineParser parser;
  for (const auto& option : ValueOptions) {
    parser.addOption(QCommandLineOption(QString::fromLatin1(option.Name), QString(), QString::fromLatin1(option.ValueName)));
  }
  parser.addOption(QCommandLineOption(QStringLiteral("trace")));
  parser.addOption(QCommandLineOption(QStringLiteral("direct")));
  // Any failure of the raw argument parsing ends here with its message as the usage error.
  const common::TArguments arguments = common::ParseArguments(parser, Args);
  if (!arguments.Ok) return Fail(arguments.Error);

  TParseResult result;
  TOptions& options = result.Options;
  options.Help = arguments.Help;
  options.Version = arguments.Version;
  // Help and version return before the command is checked, so --help alone succeeds with Command
  // still None.
  if (options.Help || options.Version) {
    result.Ok = true;
    return result;
  }

  const QStringList words = parser.positionalArguments();
  if (words.isEmpty()) return Fail("no command given");
  const std::string command = words.front().toStdString();
  if (command == "register") {
    options.Command = TCommand::Register;
  } else if (command == "login") {
    options.Command = TCommand::Login;
  } else {
    return Fail("unknown command \"" + command + "\"");
  }
  // The command must be the very first argument, not only the first positional word: "--trace
  // login" finds "login" among the words but fails here because Args.front() is "--trace".
  if (Args.front() != command) return Fail("the command (register or login) must come first");
  // Any positional word after the command is reported as an unknown option.
  if (words.size() > 1) return Fail("unknown option \"" + words[1].toStdString() + "\"");
  // The register command may not carry login options: every option name that was set is compared
  // with the table's login-only names and with direct.
  if (options.Command != TCommand::Login) {
    for (const QString& name : parser.optionNames()) {
      if (name == QLatin1String("direct")) return Fail("--direct belongs to the login command");
      for (const auto& option : ValueOptions) {
        if (option.LoginOnly && name == QLatin1String(option.Name))
          return Fail("--" + name.toStdString() + " belongs to the login command");
      }
    }
  }

  // LastValue keeps the last occurrence, so a scalar option given twice takes its second value.
  if (auto value = common::LastValue(parser, "timeout")) {
    // The bound 255 keeps the cast to uint8_t below lossless; 0 is allowed and means no time-out.
    auto seconds = ParseDecimal(*value, 255);
    if (!seconds) return Fail("--timeout: \"" + *value + "\" is not a number of seconds from 0 to 255");
    options.TimeOut = static_cast<std::uint8_t>(*seconds);
  }
  options.Trace = parser.isSet(QStringLiteral("trace"));
  options.Direct = parser.isSet(QStringLiteral("direct"));
  if (options.Command == TCommand::Login) {
    const auto uinText = common::LastValue(parser, "uin");
    if (!uinText) return Fail("login needs --uin");
    auto uin = ParseUin(*uinText);
    if (!uin) return Fail("--uin: \"" + *uinText + "\" is not an account number (1 to 4294967295)");
    options.UIN = *uin;
    if (auto value = common::LastValue(parser, "status")) {
      // A status name is tried first; only text that is not a name is parsed as a code, bounded to
      // 0xFFFFFFFF so the cast to uint32_t keeps every bit.
      std::optional<std::uint64_t> code = StatusCode(*value);
      if (!code) code = ParseCode(*value, 0xFFFFFFFFu);
      if (!code)
        return Fail("--status: \"" + *value +
                    "\" is neither a status name (Online, Away, N/A, Occupied, DND, FFC, Invisible) nor a 32-bit "
                    "code (decimal or 0x hex)");
      options.Status = static_cast<std::uint32_t>(*code);
    }
    if (auto value = common::LastValue(parser, "away")) {
      // The away text is converted to Windows-1252 bytes with the same conversion used for
      // passwords; one unencodable character rejects the whole option.
      const common::TPasswordBytes away = common::PasswordToAnsi(*value);
      if (away.Problem != common::TPasswordProblem::None)
        return Fail("--away: the text holds a character that Windows-1252 cannot encode");
      options.Away = away.Bytes;
    }
    // The lists are filled in the order contacts, visible, invisible; the first bad entry stops
    // the parsing and its message becomes the error.
    std::string error;
    if (!AddUinLists(parser, "contacts", options.Contacts, error) ||
        !AddUinLists(parser, "visible", options.Visible, error) ||
        !AddUinLists(parser, "invisible", options.Invisible, error))
      return Fail(error);
  }

  // The endpoint starts from the defaults in TOptions, so the host and the port end up in options
  // unchanged when ChooseServerAndProxy leaves them as they are.
  common::TEndpoint server{options.ServerHost, DefaultServerPort};
  std::string error;
  if (!common::ChooseServerAndProxy(common::LastValue(parser, "server"), common::LastValue(parser, "proxy"), Env,
                                    server, options.Proxy, error))
    return Fail(error);
  // The host is moved back only after ChooseServerAndProxy succeeded; on failure the result is
  // discarded anyway.
  options.ServerHost = std::move(server.Host);
  options.ServerPort = server.Port;

  // Ok is set here only after every check above has passed for the chosen command.
  result.Ok = true;
  return result;
}

// The help text is written by hand and not generated from ValueOptions, so a new option or changed
// default needs a matching line here.
std::string UsageText() {
  return "usage: caldrin-cli register [--server HOST[:PORT]] [--proxy URL] [--timeout SECONDS] [--trace]\n"
         "       caldrin-cli login --uin NUMBER [--server HOST[:PORT]] [--status NAME|CODE]\n"
         "                   [--contacts N,N,...] [--visible N,...] [--invisible N,...]\n"
         "                   [--away TEXT] [--direct] [--proxy URL] [--timeout SECONDS] [--trace]\n"
         "       caldrin-cli --help | --version\n"
         "\n"
         "register asks the server for a new account number and prints it on standard output.\n"
         "login signs on and prints every event as one JSON object per line until the\n"
         "connection ends, standard input ends, a quit command or SIGINT or SIGTERM arrives.\n"
         "\n"
         "The password is read from standard input: asked without echo at a terminal (twice\n"
         "for register), otherwise the first line. For login, the lines after it are commands,\n"
         "one JSON object per line (texts in UTF-8):\n"
         "  {\"cmd\":\"message\",\"uin\":\"111\",\"text\":\"...\"}   add \"advanced\":true for a message\n"
         "                                               the recipient acknowledges\n"
         "  {\"cmd\":\"url\",\"uin\":\"111\",\"description\":\"...\",\"url\":\"...\"}\n"
         "  {\"cmd\":\"away-message\",\"uin\":\"111\"}   asks for the contact's automatic message\n"
         "  {\"cmd\":\"peer\",\"uin\":\"111\",\"hex\":\"02...\"}   sends a peer packet (payload in hex,\n"
         "                                               command 02 first) on a direct connection\n"
         "  {\"cmd\":\"quit\"}\n"
         "At a terminal, /msg UIN TEXT and /quit work too. Commands given before the sign-on\n"
         "has completed wait for it and then run in order; a line that is not a command\n"
         "prints a CommandError event at once.\n"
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
         "  --status NAME|CODE    status announced at sign-on: Online, Away, N/A, Occupied, DND,\n"
         "                        FFC, Invisible, or a code in decimal or 0x hex; default 0\n"
         "  --contacts N,N,...    account numbers of the contact list\n"
         "  --visible N,...       visible list (sent when the status is invisible)\n"
         "  --invisible N,...     invisible list (sent otherwise)\n"
         "  --away TEXT           the automatic message sent to contacts who ask for it\n"
         "  --direct              accept and open direct connections to contacts (DirectConnected,\n"
         "                        PeerPacket... events); behind a proxy, only opens them\n"
         "\n"
         "Exit status: 0 done, 1 failure (error, lost connection, time-out, refused login),\n"
         "2 wrong usage, 3 registration refused by the server.\n";
}

}  // namespace icq::cli
