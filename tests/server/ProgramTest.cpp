// caldrin-server and caldrin-cli as programs: registration, refusal, login, wrong password,
// accounts kept across a restart, and no password in the database file or the log.
#include "tests/cli/CliProcess.h"
#include "tests/server/SchemaFixture.h"
#include "tests/server/ServerFixture.h"

#include "tests/support/EventLoop.h"
#include "tests/support/SocksServers.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <csignal>
#include <fstream>
#include <iterator>
#include <regex>

namespace servertest {
namespace {

using clitest::TCliProcess;

std::string ReadFile(const QString& Path) {
  std::ifstream in(Path.toStdString(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ServerProgram, CliRegistersIsRefusedAnEmptyPasswordLogsInAndSignsOn) {
  TServerProcess server({"--db", ":memory:", "--first-uin", "7000"});
  ASSERT_TRUE(server.Started()) << server.Err();
  const QString address = QString::fromStdString(server.Address);
  EXPECT_TRUE(server.Address.starts_with("127.0.0.1:"));

  TCliProcess registration({"register", "--server", address}, "open sesame\n");
  ASSERT_TRUE(registration.WaitFinished());
  EXPECT_EQ(registration.ExitCode(), 0) << registration.Err();
  EXPECT_EQ(registration.Out(), "7000\n");

  TCliProcess empty({"register", "--server", address}, "\n");
  ASSERT_TRUE(empty.WaitFinished());
  EXPECT_EQ(empty.ExitCode(), 3);

  TCliProcess login({"login", "--uin", "7000", "--server", address}, "open sesame\n", {}, clitest::TInput::KeepOpen);
  ASSERT_TRUE(login.WaitOutput("{\"event\":\"SignedOn\"}\n")) << login.Err();
  login.Signal(SIGTERM);
  ASSERT_TRUE(login.WaitFinished());
  EXPECT_EQ(login.ExitCode(), 0);

  TCliProcess wrong({"login", "--uin", "7000", "--server", address}, "open sesamE\n");
  ASSERT_TRUE(wrong.WaitFinished());
  EXPECT_NE(wrong.ExitCode(), 0);
  EXPECT_NE(wrong.Out().find("Bad password"), std::string::npos);

  EXPECT_EQ(server.Stop(), 0);
  EXPECT_EQ(server.Err().find("open sesame"), std::string::npos);
  EXPECT_NE(server.Err().find("registered 7000"), std::string::npos);
}

TEST(ServerProgram, CliRegistersAndSignsOnThroughRealProxies) {
  icqtest::DanteServer dante;
  icqtest::MicroSocksServer micro("caldrin", "s3cret");
  ASSERT_TRUE(dante.Start()) << dante.Error();
  ASSERT_TRUE(micro.Start()) << micro.Error();
  TServerProcess server({"--db", ":memory:"});
  ASSERT_TRUE(server.Started()) << server.Err();
  const QString address = QString::fromStdString(server.Address);
  const QString byName = QString("localhost:%1").arg(server.Port());
  const QString dantePort = QString::number(dante.Port());
  struct Route {
    const char* Name;
    QString Proxy;
    QString Server;
  };
  const Route routes[] = {
      {"SOCKS4", "socks4://127.0.0.1:" + dantePort, address},
      {"SOCKS5", "socks5://127.0.0.1:" + dantePort, byName},
      {"SOCKS5, the proxy resolves", "socks5h://127.0.0.1:" + dantePort, byName},
      {"SOCKS5 with a password", QString("socks5://caldrin:s3cret@127.0.0.1:%1").arg(micro.Port()), address},
  };
  for (const Route& r : routes) {
    TCliProcess registration({"register", "--server", r.Server, "--proxy", r.Proxy}, "through a proxy\n");
    ASSERT_TRUE(registration.WaitFinished()) << r.Name;
    ASSERT_EQ(registration.ExitCode(), 0) << r.Name << ": " << registration.Err();
    const QString uin = QString::fromStdString(registration.Out()).trimmed();

    TCliProcess login({"login", "--uin", uin, "--server", r.Server, "--proxy", r.Proxy}, "through a proxy\n", {},
                      clitest::TInput::KeepOpen);
    ASSERT_TRUE(login.WaitOutput("{\"event\":\"SignedOn\"}\n")) << r.Name << ": " << login.Err();
    login.Signal(SIGTERM);
    ASSERT_TRUE(login.WaitFinished()) << r.Name;
    EXPECT_EQ(login.ExitCode(), 0) << r.Name;
  }
  EXPECT_EQ(server.Stop(), 0);
}

TEST(ServerProgram, AccountsSurviveARestartAndTheirPasswordsAreNotInTheFile) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString db = folder.filePath("nested/server.db");
  const std::string password = "Distinctive-Passw0rd";
  std::uint32_t uin = 0;
  {
    TServerProcess server({"--db", db});
    ASSERT_TRUE(server.Started()) << server.Err();
    TTestClient client;
    uin = client.RegisterAndWait(server.Port(), password);
    ASSERT_EQ(uin, 100000u);
    EXPECT_EQ(server.Stop(), 0);
  }
  const std::string file = ReadFile(db);
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(file.find(password), std::string::npos);

  TServerProcess server({"--db", db});
  ASSERT_TRUE(server.Started()) << server.Err();
  TTestClient client;
  client.Login(server.Port(), uin, password);
  EXPECT_TRUE(client.WaitFor("signed-on")) << ::testing::PrintToString(client.Lines);
  TTestClient next;
  EXPECT_EQ(next.RegisterAndWait(server.Port(), "another"), uin + 1);
  EXPECT_EQ(server.Stop(), 0);
}

TEST(ServerProgram, KeepsAccountsInTheUsersDataFolderByDefault) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  TServerProcess server({}, home.path());
  ASSERT_TRUE(server.Started()) << server.Err();
  TTestClient client;
  EXPECT_EQ(client.RegisterAndWait(server.Port(), "kept"), 100000u);
  EXPECT_EQ(server.Stop(), 0);
  EXPECT_FALSE(ReadFile(home.filePath("caldrin/server.db")).empty());
}

TEST(ServerProgram, ADatabaseFailureIsNeitherARefusalNorABadPassword) {
  // A database whose accounts table lacks the columns the server reads and writes: every
  // lookup and every insertion fails inside SQLite.
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString db = folder.filePath("broken.db");
  ASSERT_TRUE(ExecOn(db.toStdString(), "CREATE TABLE accounts (uin INTEGER PRIMARY KEY)"));
  TServerProcess server({"--db", db});
  ASSERT_TRUE(server.Started()) << server.Err();

  TTestClient registration;
  registration.Register(server.Port(), "a password");
  EXPECT_TRUE(registration.WaitFor("lost")) << ::testing::PrintToString(registration.Lines);
  EXPECT_FALSE(registration.Has("refused"));

  TTestClient login;
  login.Login(server.Port(), 100000, "a password");
  EXPECT_TRUE(login.WaitFor("lost")) << ::testing::PrintToString(login.Lines);
  EXPECT_EQ(login.Lines, std::vector<std::string>{"lost"});

  EXPECT_EQ(server.Stop(), 0);
  const std::string log = server.Err();
  EXPECT_NE(log.find("registration failed: database error: "), std::string::npos) << log;
  EXPECT_NE(log.find("login 100000 failed: database error: "), std::string::npos) << log;
  EXPECT_EQ(log.find("refused"), std::string::npos) << log;
}

TEST(ServerProgram, VersionPrintsTheNameAndTheProjectVersion) {
  QProcess process;
  process.start(QStringLiteral(CALDRIN_SERVER_PATH), {"--version"});
  ASSERT_TRUE(icqtest::WaitUntil([&] { return process.state() == QProcess::NotRunning; }));
  EXPECT_EQ(process.exitCode(), 0);
  const std::string out = process.readAllStandardOutput().toStdString();
  EXPECT_TRUE(std::regex_match(out, std::regex("caldrin-server [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << out;
}

TEST(ServerProgram, WrongUsageExitsWithTwo) {
  for (const QStringList& args : {QStringList{"--listen", "nowhere"}, QStringList{"--first-uin", "0"},
                                  QStringList{"--messages-per-window", "0"}, QStringList{"--bogus"}}) {
    QProcess process;
    process.start(QStringLiteral(CALDRIN_SERVER_PATH), args);
    ASSERT_TRUE(icqtest::WaitUntil([&] { return process.state() == QProcess::NotRunning; }));
    EXPECT_EQ(process.exitCode(), 2) << args.join(' ').toStdString();
  }
}

}  // namespace
}  // namespace servertest
