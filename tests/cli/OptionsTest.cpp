// Tests of caldrin-cli's command line: commands, options, values and environment fallbacks.
#include "tools/cli/Options.h"
#include "tools/common/Values.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using icq::cli::ParseCommandLine;
using icq::cli::TCommand;
using icq::cli::TParseResult;

// Parses with a fixed environment.
TParseResult Parse(std::vector<std::string> Args, std::map<std::string, std::string> Env = {}) {
  // Environment lookups are answered from Env only, so each test fixes exactly which variables are
  // set and the process's real environment plays no part.
  return ParseCommandLine(Args, [Env](const char* Name) -> std::optional<std::string> {
    auto it = Env.find(Name);
    if (it == Env.end()) return std::nullopt;
    return it->second;
  });
}

// With no options, register uses login.icq.com on port 5190, a TimeOut of 30, no proxy (type 0)
// and no trace.
TEST(CliOptions, RegisterDefaults) {
  auto r = Parse({"register"});
  ASSERT_TRUE(r.Ok) << r.Error;
  EXPECT_EQ(r.Options.Command, TCommand::Register);
  EXPECT_EQ(r.Options.ServerHost, "login.icq.com");
  EXPECT_EQ(r.Options.ServerPort, 5190);
  EXPECT_EQ(r.Options.TimeOut, 30);
  EXPECT_EQ(r.Options.Proxy.ProxyType, 0);
  EXPECT_FALSE(r.Options.Trace);
}

// Options take their value either as the next argument or after "=". --contacts may repeat and
// takes comma-separated lists, and each entry is rewritten without leading zeros, so "0222"
// becomes "222". --status accepts hex, a socks5 proxy gives type 2, and a timeout of 0 is allowed.
TEST(CliOptions, LoginWithEveryOption) {
  auto r = Parse({"login", "--uin", "123456", "--server=10.0.0.1:6000", "--status", "0x100", "--contacts",
                  "111,0222", "--contacts=333", "--visible", "4", "--invisible", "5,6", "--proxy",
                  "socks5://u:p@127.0.0.1:1080", "--timeout", "0", "--trace"});
  ASSERT_TRUE(r.Ok) << r.Error;
  const auto& o = r.Options;
  EXPECT_EQ(o.Command, TCommand::Login);
  EXPECT_EQ(o.UIN, 123456u);
  EXPECT_EQ(o.ServerHost, "10.0.0.1");
  EXPECT_EQ(o.ServerPort, 6000);
  EXPECT_EQ(o.Status, 0x100u);
  EXPECT_EQ(o.Contacts, (std::vector<std::string>{"111", "222", "333"}));
  EXPECT_EQ(o.Visible, (std::vector<std::string>{"4"}));
  EXPECT_EQ(o.Invisible, (std::vector<std::string>{"5", "6"}));
  EXPECT_EQ(o.Proxy.ProxyType, 2);
  EXPECT_EQ(o.Proxy.ProxyUser, "u");
  EXPECT_EQ(o.TimeOut, 0);
  EXPECT_TRUE(o.Trace);
}

// --help is accepted alone, as -h, or after either command. Login with --help is Ok even without
// --uin, so help is checked before the required options.
TEST(CliOptions, HelpAloneOrAfterTheCommand) {
  for (auto args : {std::vector<std::string>{"--help"}, {"-h"}, {"register", "--help"}, {"login", "--help"}}) {
    auto r = Parse(args);
    EXPECT_TRUE(r.Ok && r.Options.Help) << args[0];
  }
}

// Each row checks a fragment of the error. The command must come first, and login-only options
// (--uin, --contacts, --direct) are refused for register. A UIN takes digits only, no sign, from 1
// to 4294967295, and every entry of a comma list must be one. --status must be a known name or a
// number that fits 32 bits, --timeout must be 0 to 255, and ports must be 1 to 65535. The host may
// be neither empty nor hold another colon. An http proxy URL is refused, and flags take no value.
TEST(CliOptions, WrongUsage) {
  struct Case {
    std::vector<std::string> args;
    const char* error;  // a part of the message
  };
  const Case cases[] = {
      {{}, "no command"},
      {{"delete"}, "unknown command"},
      {{"register", "--bogus"}, "unknown option"},
      {{"register", "--uin", "5"}, "belongs to the login command"},
      {{"register", "--contacts", "5"}, "belongs to the login command"},
      {{"login"}, "needs --uin"},
      {{"login", "--uin"}, "needs a value"},
      {{"login", "--uin", "12a"}, "not an account number"},
      {{"login", "--uin", "0"}, "not an account number"},
      {{"login", "--uin", "-5"}, "not an account number"},
      {{"login", "--uin", "4294967296"}, "not an account number"},
      {{"login", "--uin", "1", "--contacts", "1,,2"}, "\"\" is not an account number"},
      {{"login", "--uin", "1", "--visible", "x"}, "not an account number"},
      {{"login", "--uin", "1", "--status", "0x"}, "--status"},
      {{"login", "--uin", "1", "--status", "0x100000000"}, "--status"},
      {{"login", "--uin", "1", "--status", "4294967296"}, "--status"},
      {{"login", "--uin", "1", "--status", "Busy"}, "--status"},
      {{"register", "--timeout", "256"}, "0 to 255"},
      {{"register", "--timeout", "-1"}, "0 to 255"},
      {{"register", "--server", "host:0"}, "port \"0\""},
      {{"register", "--server", "host:65536"}, "port \"65536\""},
      {{"register", "--server", "host:"}, "port \"\""},
      {{"register", "--server", ":5190"}, "host name is missing"},
      {{"register", "--server", "a:b:5190"}, "not a host name"},
      {{"register", "--proxy", "http://proxy:8080"}, "--proxy"},
      {{"register", "--trace=yes"}, "takes no value"},
      {{"register", "--direct"}, "--direct belongs to the login command"},
      {{"--timeout", "5", "register"}, "must come first"},
  };
  for (const auto& c : cases) {
    auto r = Parse(c.args);
    EXPECT_FALSE(r.Ok);
    EXPECT_NE(r.Error.find(c.error), std::string::npos) << "error: " << r.Error << "; expected: " << c.error;
  }
}

TEST(CliOptions, DirectIsALoginFlag) {
  EXPECT_TRUE(Parse({"login", "--uin", "1", "--direct"}).Options.Direct);
  EXPECT_FALSE(Parse({"login", "--uin", "1"}).Options.Direct);
}

// The hex prefix may be 0x or 0X. Names map to codes, so "away" gives 1 and "Invisible" gives
// 0x100.
TEST(CliOptions, StatusDecimalOrHex) {
  EXPECT_EQ(Parse({"login", "--uin", "1", "--status", "256"}).Options.Status, 256u);
  EXPECT_EQ(Parse({"login", "--uin", "1", "--status", "0X10000100"}).Options.Status, 0x10000100u);
  EXPECT_EQ(Parse({"login", "--uin", "1", "--status", "4294967295"}).Options.Status, 0xFFFFFFFFu);
  EXPECT_EQ(Parse({"login", "--uin", "1", "--status", "away"}).Options.Status, 1u);
  EXPECT_EQ(Parse({"login", "--uin", "1", "--status", "Invisible"}).Options.Status, 0x100u);
}

// CALDRIN_SERVER is used only when --server is absent. A value without a port gets 5190, and an
// empty value counts as unset. --server without a port also gets 5190 rather than the port from
// the environment. A bad value fails, and the variable is named in the error.
TEST(CliOptions, ServerFallsBackToTheEnvironment) {
  auto fromEnv = Parse({"register"}, {{"CALDRIN_SERVER", "127.0.0.1:7000"}});
  ASSERT_TRUE(fromEnv.Ok);
  EXPECT_EQ(fromEnv.Options.ServerHost, "127.0.0.1");
  EXPECT_EQ(fromEnv.Options.ServerPort, 7000);

  auto withoutPort = Parse({"register"}, {{"CALDRIN_SERVER", "icq.example"}});
  EXPECT_EQ(withoutPort.Options.ServerHost, "icq.example");
  EXPECT_EQ(withoutPort.Options.ServerPort, 5190);

  auto option = Parse({"register", "--server", "other"}, {{"CALDRIN_SERVER", "127.0.0.1:7000"}});
  EXPECT_EQ(option.Options.ServerHost, "other");
  EXPECT_EQ(option.Options.ServerPort, 5190);

  EXPECT_EQ(Parse({"register"}, {{"CALDRIN_SERVER", ""}}).Options.ServerHost, "login.icq.com");

  auto bad = Parse({"register"}, {{"CALDRIN_SERVER", "host:99999"}});
  EXPECT_FALSE(bad.Ok);
  EXPECT_NE(bad.Error.find("CALDRIN_SERVER"), std::string::npos);
}

// ALL_PROXY is tried before all_proxy. A value whose scheme is not SOCKS is skipped, not refused,
// so the lower-case variable then gets its turn. socks5h sets ProxyResolve and socks4 gives type
// 1, and --proxy wins over both variables. A SOCKS value that does not parse is an error naming
// the variable.
TEST(CliOptions, ProxyFallsBackToAllProxyWithASocksScheme) {
  auto upper = Parse({"register"}, {{"ALL_PROXY", "socks5h://127.0.0.1:9050"}, {"all_proxy", "socks4://1.2.3.4:1"}});
  ASSERT_TRUE(upper.Ok);
  EXPECT_EQ(upper.Options.Proxy.ProxyType, 2);
  EXPECT_TRUE(upper.Options.Proxy.ProxyResolve);
  EXPECT_EQ(upper.Options.Proxy.ProxyPort, 9050);

  // Another scheme is ignored, and the lower-case name is tried next.
  auto lower = Parse({"register"}, {{"ALL_PROXY", "http://proxy:3128"}, {"all_proxy", "socks4://1.2.3.4:1"}});
  ASSERT_TRUE(lower.Ok);
  EXPECT_EQ(lower.Options.Proxy.ProxyType, 1);
  EXPECT_EQ(lower.Options.Proxy.ProxyHost, "1.2.3.4");

  auto none = Parse({"register"}, {{"ALL_PROXY", "https://proxy:3128"}});
  ASSERT_TRUE(none.Ok);
  EXPECT_EQ(none.Options.Proxy.ProxyType, 0);

  auto option = Parse({"register", "--proxy", "socks4://9.9.9.9:1"}, {{"ALL_PROXY", "socks5://1.2.3.4:1"}});
  EXPECT_EQ(option.Options.Proxy.ProxyHost, "9.9.9.9");

  auto bad = Parse({"register"}, {{"ALL_PROXY", "socks5://user@:1080"}});
  EXPECT_FALSE(bad.Ok);
  EXPECT_NE(bad.Error.find("ALL_PROXY"), std::string::npos);
}

// ParseDecimal takes digits only, with no sign or spaces, and rejects anything above the given
// maximum, including 18446744073709551616, which is one past UINT64_MAX. ParseCode also takes 0x
// hex with digits in either case. ParseUin accepts leading zeros.
TEST(CliValues, NumbersAndAccountNumbers) {
  using icq::common::ParseCode;
  using icq::common::ParseDecimal;
  using icq::common::ParseUin;
  EXPECT_EQ(ParseDecimal("255", 255), 255u);
  EXPECT_EQ(ParseDecimal("256", 255), std::nullopt);
  EXPECT_EQ(ParseDecimal("18446744073709551615", UINT64_MAX), UINT64_MAX);
  EXPECT_EQ(ParseDecimal("18446744073709551616", UINT64_MAX), std::nullopt);
  EXPECT_EQ(ParseDecimal("", 10), std::nullopt);
  EXPECT_EQ(ParseDecimal(" 1", 10), std::nullopt);
  EXPECT_EQ(ParseDecimal("+1", 10), std::nullopt);
  EXPECT_EQ(ParseDecimal("9", 5), std::nullopt);
  EXPECT_EQ(ParseCode("0xfF", 255), 255u);
  EXPECT_EQ(ParseCode("0x1g", 255), std::nullopt);
  EXPECT_EQ(ParseCode("0", 255), 0u);
  EXPECT_EQ(ParseUin("4294967295"), 4294967295u);
  EXPECT_EQ(ParseUin("007"), 7u);
}

}  // namespace
