// caldrin-cli's wrong usage, help and missing password, run as a program.
#include "tests/cli/CliProcess.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace clitest {
namespace {

// Each case must fail on its arguments before anything else happens. That means exit code 2,
// nothing on standard output, and standard error that starts with the program's prefix and holds
// the register usage line. The cases are: no command, an unknown command, a login-only option
// given to register, login without --uin, a malformed UIN, a timeout above 255, a port above
// 65535, and a proxy URL with a bracketed host.
TEST(CliUsage, WrongUsageExitsWithTwoAndTheUsageText) {
  const QStringList cases[] = {
      {},
      {"frobnicate"},
      {"register", "--uin", "5"},
      {"login"},
      {"login", "--uin", "12x"},
      {"register", "--timeout", "256"},
      {"register", "--server", "127.0.0.1:70000"},
      {"register", "--proxy", "socks5://[::1]:1080"},
  };
  for (const auto& args : cases) {
    // The password line is always supplied, so a case cannot fail for lack of standard input and
    // the exit code reflects only the arguments.
    TCliProcess cli(args, "pw\n");
    ASSERT_TRUE(cli.WaitFinished());
    EXPECT_EQ(cli.ExitCode(), 2) << args.join(' ').toStdString();
    EXPECT_EQ(cli.Out(), "");
    // rfind starting at position 0 can only match at the very start, so this checks that the
    // message begins with the program's prefix.
    EXPECT_EQ(cli.Err().rfind("caldrin-cli: ", 0), 0u) << cli.Err();
    EXPECT_NE(cli.Err().find("usage: caldrin-cli register"), std::string::npos);
  }
}

// Environment values are checked like options. A port of 0 in CALDRIN_SERVER and a socks4 URL with
// a user and password in ALL_PROXY both end with exit code 2, and each message names the variable
// that held the value.
TEST(CliUsage, BadEnvironmentValuesAreWrongUsageToo) {
  TCliProcess server({"register"}, "pw\n", {{"CALDRIN_SERVER", "host:0"}});
  TCliProcess proxy({"register"}, "pw\n", {{"ALL_PROXY", "socks4://u:p@host:1"}});
  for (auto* cli : {&server, &proxy}) {
    ASSERT_TRUE(cli->WaitFinished());
    EXPECT_EQ(cli->ExitCode(), 2);
  }
  EXPECT_NE(server.Err().find("CALDRIN_SERVER"), std::string::npos) << server.Err();
  EXPECT_NE(proxy.Err().find("ALL_PROXY"), std::string::npos) << proxy.Err();
}

// Unlike wrong usage, --help is a success. The usage text goes to standard output and starts it,
// and standard error stays empty.
TEST(CliUsage, HelpPrintsTheUsageOnStandardOutput) {
  TCliProcess cli({"--help"}, "");
  ASSERT_TRUE(cli.WaitFinished());
  EXPECT_EQ(cli.ExitCode(), 0);
  EXPECT_EQ(cli.Out().rfind("usage: caldrin-cli register", 0), 0u);
  EXPECT_EQ(cli.Err(), "");
}

TEST(CliUsage, VersionPrintsTheNameAndTheProjectVersion) {
  for (const char* option : {"--version", "-v"}) {
    TCliProcess cli({option}, "");
    ASSERT_TRUE(cli.WaitFinished());
    EXPECT_EQ(cli.ExitCode(), 0);
    // regex_match needs the whole output to match, so it must be exactly one line: the name, three
    // dot-separated numbers and the trailing newline.
    EXPECT_TRUE(std::regex_match(cli.Out(), std::regex("caldrin-cli [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << cli.Out();
    EXPECT_EQ(cli.Err(), "");
  }
}

// The arguments are valid but standard input is empty, which still gives exit code 2. The expected
// error is the whole of standard error, so nothing else may be printed, not even the usage.
TEST(CliUsage, NoPasswordOnStandardInput) {
  TCliProcess cli({"register", "--server", "127.0.0.1:1"}, "");
  ASSERT_TRUE(cli.WaitFinished());
  EXPECT_EQ(cli.ExitCode(), 2);
  EXPECT_EQ(cli.Err(), "caldrin-cli: no password on standard input\n");
}

}  // namespace
}  // namespace clitest
