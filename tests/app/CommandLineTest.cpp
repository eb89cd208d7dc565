// The wizard's command line: server and proxy from options or the environment.
#include "app/CommandLine.h"

#include <gtest/gtest.h>

#include <map>

namespace wizardtest {
namespace {

using icq::app::ParseWizardCommandLine;

// Builds a lookup over a copy of Vars. A name absent from the map reads as unset (nullopt), so
// EnvOf({}) stands for an empty environment.
icq::common::TEnvironment EnvOf(std::map<std::string, std::string> Vars) {
  return [Vars](const char* Name) -> std::optional<std::string> {
    auto it = Vars.find(Name);
    if (it == Vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(WizardCommandLine, DefaultsToTheIcqLoginServerWithoutProxy) {
  const auto parsed = ParseWizardCommandLine({}, EnvOf({}));
  ASSERT_TRUE(parsed.Ok) << parsed.Error;
  EXPECT_EQ(parsed.Options.ServerHost, "login.icq.com");
  EXPECT_EQ(parsed.Options.ServerPort, 5190);
  EXPECT_EQ(parsed.Options.Proxy.ProxyType, 0);
}

// There are three passes. First, command-line options beat both CALDRIN_SERVER and ALL_PROXY, and
// socks4a gives type 1 with ProxyResolve set. Second, without options both variables are used:
// host:port is split, and the socks5 URL gives type 2 with its host, port and user. Third, a
// server without a port keeps 5190, and an http proxy URL leaves type 0.
TEST(WizardCommandLine, OptionsWinOverTheEnvironment) {
  const auto env = EnvOf({{"CALDRIN_SERVER", "env.example:1"}, {"ALL_PROXY", "socks5://u:p@proxy:1081"}});
  auto parsed = ParseWizardCommandLine({"--server", "127.0.0.1:4000", "--proxy=socks4a://h"}, env);
  ASSERT_TRUE(parsed.Ok) << parsed.Error;
  EXPECT_EQ(parsed.Options.ServerHost, "127.0.0.1");
  EXPECT_EQ(parsed.Options.ServerPort, 4000);
  EXPECT_EQ(parsed.Options.Proxy.ProxyType, 1);
  EXPECT_TRUE(parsed.Options.Proxy.ProxyResolve);

  parsed = ParseWizardCommandLine({}, env);
  ASSERT_TRUE(parsed.Ok) << parsed.Error;
  EXPECT_EQ(parsed.Options.ServerHost, "env.example");
  EXPECT_EQ(parsed.Options.ServerPort, 1);
  EXPECT_EQ(parsed.Options.Proxy.ProxyType, 2);
  EXPECT_EQ(parsed.Options.Proxy.ProxyHost, "proxy");
  EXPECT_EQ(parsed.Options.Proxy.ProxyPort, 1081);
  EXPECT_EQ(parsed.Options.Proxy.ProxyUser, "u");

  parsed = ParseWizardCommandLine({"--server", "host"}, EnvOf({{"ALL_PROXY", "http://proxy:3128"}}));
  ASSERT_TRUE(parsed.Ok) << parsed.Error;
  EXPECT_EQ(parsed.Options.ServerPort, 5190);
  EXPECT_EQ(parsed.Options.Proxy.ProxyType, 0);  // not a socks URL: ignored
}

// Each case checks only the start of the error text, so the parser may add detail after the
// prefix. Port 0 on the command line and 99999 from the environment are both rejected.
TEST(WizardCommandLine, WrongUsageSaysWhy) {
  struct Case {
    std::vector<std::string> Args;
    const char* Start;
  };
  for (const Case& c : {Case{{"--server"}, "--server needs a value"}, Case{{"--port", "1"}, "unknown option"},
                        Case{{"register"}, "unknown option"}, Case{{"--server", "h:0"}, "--server: "},
                        Case{{"--proxy", "ftp://x"}, "--proxy: "}}) {
    const auto parsed = ParseWizardCommandLine(c.Args, EnvOf({}));
    // The first argument labels the failing case in the test output.
    EXPECT_FALSE(parsed.Ok) << c.Args[0];
    EXPECT_TRUE(parsed.Error.starts_with(c.Start)) << parsed.Error;
  }
  EXPECT_FALSE(ParseWizardCommandLine({}, EnvOf({{"CALDRIN_SERVER", "h:99999"}})).Ok);
  // --help and --version only set flags on the parsed options; -v counts as --version.
  EXPECT_TRUE(ParseWizardCommandLine({"--help"}, EnvOf({})).Options.Help);
  EXPECT_TRUE(ParseWizardCommandLine({"--version"}, EnvOf({})).Options.Version);
  EXPECT_TRUE(ParseWizardCommandLine({"-v"}, EnvOf({})).Options.Version);
}

}  // namespace
}  // namespace wizardtest
