// Two caldrin-cli logins talking through caldrin-server: messages both ways, URLs,
// acknowledgements, automatic messages, messages kept across a restart, and refusals.
#include "tests/cli/CliProcess.h"
#include "tests/server/ServerFixture.h"

#include "tests/support/EventLoop.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>

namespace servertest {
namespace {

using clitest::TCliProcess;

// UTF-8 texts with accents and the euro sign.
const std::string Question = "\xC3\x87" "a co\xC3\xBBte 5 \xE2\x82\xAC ?";
const std::string Answer = "Tr\xC3\xA8s bien, merci !";
const std::string Away = "Parti d\xC3\xA9jeuner, \xC3\xA0 14 h";

// Builds one newline-ended JSON command for caldrin-cli; Text is pasted in unescaped, so it must
// hold no quote or backslash. Advanced adds "advanced":true.
std::string MessageCommand(std::uint32_t To, const std::string& Text, bool Advanced = false) {
  return "{\"cmd\":\"message\",\"uin\":\"" + Uin(To) + "\",\"text\":\"" + Text + "\"" +
         (Advanced ? ",\"advanced\":true}\n" : "}\n");
}

// StartServer must run before RegisterBoth, which reads the port of Server; calling StartServer
// again replaces the process, which is how a restart is done.
class Messaging : public ::testing::Test {
 protected:
  void StartServer(const QStringList& Args = {"--db", ":memory:"}) {
    Server = std::make_unique<TServerProcess>(Args);
    ASSERT_TRUE(Server->Started()) << Server->Err();
  }
  void RegisterBoth() {
    TTestClient registration;
    Ann = registration.RegisterAndWait(Server->Port(), "ann-pw");
    TTestClient second;
    Bob = second.RegisterAndWait(Server->Port(), "bob-pw");
    ASSERT_NE(Ann, 0u);
    ASSERT_NE(Bob, 0u);
  }
  // Polls the server's standard error until Text appears, so a step can wait until the server has
  // handled a message before going on.
  bool ServerLogged(const std::string& Text) {
    return icqtest::WaitUntil([&] { return Server->Err().find(Text) != std::string::npos; });
  }

  std::unique_ptr<TServerProcess> Server;
  std::uint32_t Ann = 0;
  std::uint32_t Bob = 0;
};

TEST_F(Messaging, TwoLoginsTalkThroughTheServer) {
  StartServer();
  RegisterBoth();
  // Ann's away text is what Bob's away-message request later gets back as the automatic reply.
  auto ann = SignOn(*Server, Ann, "ann-pw", {"--away", QString::fromStdString(Away)});
  auto bob = SignOn(*Server, Bob, "bob-pw");

  ann->Write(MessageCommand(Bob, Question));
  // Events are printed with keys in alphabetical order, so each expected line is written in that
  // order.
  ASSERT_TRUE(bob->WaitOutput("{\"event\":\"TextMessage\",\"text\":\"" + Question + "\",\"uin\":\"" + Uin(Ann) + "\"}\n"))
      << bob->Out();
  bob->Write(MessageCommand(Ann, Answer));
  ASSERT_TRUE(ann->WaitOutput("{\"event\":\"TextMessage\",\"text\":\"" + Answer + "\",\"uin\":\"" + Uin(Bob) + "\"}\n"))
      << ann->Out();

  bob->Write("{\"cmd\":\"url\",\"uin\":\"" + Uin(Ann) +
             "\",\"description\":\"Le caf\xC3\xA9\",\"url\":\"http://caf\xC3\xA9.example/\"}\n");
  ASSERT_TRUE(ann->WaitOutput("{\"description\":\"Le caf\xC3\xA9\",\"event\":\"UrlMessage\",\"uin\":\"" + Uin(Bob) +
                              "\",\"url\":\"http://caf\xC3\xA9.example/\"}\n"))
      << ann->Out();
  // Ids count the commands Bob sends that need an answer: the URL is 1, the advanced message 2 and
  // the away request 3.
  ASSERT_TRUE(bob->WaitOutput("{\"event\":\"MessageAck\",\"id\":1,\"status\":0,\"text\":\"\",\"uin\":\"" + Uin(Ann) +
                              "\"}\n"))
      << bob->Out();

  bob->Write(MessageCommand(Ann, "Avanc\xC3\xA9 \xE2\x82\xAC", true));
  const std::string sent = "{\"event\":\"Sent\",\"id\":2,\"uin\":\"" + Uin(Ann) + "\"}\n";
  const std::string acked = "{\"event\":\"MessageAck\",\"id\":2,\"status\":0,\"text\":\"\",\"uin\":\"" + Uin(Ann) + "\"}\n";
  ASSERT_TRUE(bob->WaitOutput(acked)) << bob->Out();
  // For the advanced message, Sent must be printed before the acknowledgement that follows it.
  EXPECT_LT(bob->Out().find(sent), bob->Out().find(acked));
  EXPECT_TRUE(ann->WaitOutput("{\"event\":\"TextMessage\",\"text\":\"Avanc\xC3\xA9 \xE2\x82\xAC\",\"uin\":\"" + Uin(Bob) +
                              "\"}\n"));

  bob->Write("{\"cmd\":\"away-message\",\"uin\":\"" + Uin(Ann) + "\"}\n");
  ASSERT_TRUE(bob->WaitOutput("{\"event\":\"AutoReply\",\"id\":3,\"msgType\":232,\"text\":\"" + Away +
                              "\",\"uin\":\"" + Uin(Ann) + "\"}\n"))
      << bob->Out();

  // Ann leaves by a quit command and Bob by end of input; both ways must end with exit code 0.
  ann->Write("{\"cmd\":\"quit\"}\n");
  bob->CloseInput();
  ASSERT_TRUE(ann->WaitFinished());
  ASSERT_TRUE(bob->WaitFinished());
  EXPECT_EQ(ann->ExitCode(), 0);
  EXPECT_EQ(bob->ExitCode(), 0);
  EXPECT_EQ(ann->Out().find("CommandError"), std::string::npos) << ann->Out();
  EXPECT_EQ(bob->Out().find("CommandError"), std::string::npos) << bob->Out();
  EXPECT_EQ(Server->Stop(), 0);
}

// A file database instead of :memory: lets the kept message survive stopping and starting the
// server.
TEST_F(Messaging, AMessageToAnOfflineAccountIsDeliveredAfterARestartAndThenDeleted) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString db = folder.filePath("server.db");
  StartServer({"--db", db});
  RegisterBoth();
  {
    auto ann = SignOn(*Server, Ann, "ann-pw");
    ann->Write(MessageCommand(Bob, Question));
    // Waiting for the server's log line ensures the message was stored before Ann leaves.
    ASSERT_TRUE(ServerLogged("kept for " + Uin(Bob))) << Server->Err();
    ann->CloseInput();
    ASSERT_TRUE(ann->WaitFinished());
    EXPECT_EQ(ann->ExitCode(), 0);
  }
  ASSERT_EQ(Server->Stop(), 0);

  StartServer({"--db", db});
  const QStringList bobArgs = LoginArgs(Server->Address, Bob);
  // Each login reads the password from standard input and ends by itself, so Out() is the whole
  // output.
  TCliProcess first(bobArgs, "bob-pw\n");
  ASSERT_TRUE(first.WaitFinished());
  EXPECT_EQ(first.ExitCode(), 0) << first.Err();
  EXPECT_EQ(first.Out(), "{\"event\":\"SignedOn\"}\n{\"event\":\"StoredTextMessage\",\"text\":\"" + Question +
                             "\",\"uin\":\"" + Uin(Ann) + "\"}\n");

  // A second login gets no stored message, which shows it was deleted after the first delivery.
  TCliProcess second(bobArgs, "bob-pw\n");
  ASSERT_TRUE(second.WaitFinished());
  EXPECT_EQ(second.ExitCode(), 0);
  EXPECT_EQ(second.Out(), "{\"event\":\"SignedOn\"}\n");
  EXPECT_EQ(Server->Stop(), 0);
}

/// The event of a refusal (0x04/0x01) with Code, as caldrin-cli prints it.
std::string Refusal(int Code) { return "{\"code\":" + std::to_string(Code) + ",\"event\":\"MessageError\"}\n"; }

TEST_F(Messaging, RefusalsReachTheSenderAndTheConnectionStaysUp) {
  // An offline limit of 1 lets the first kept message in and refuses the second as store full.
  StartServer({"--db", ":memory:", "--offline-limit", "1"});
  RegisterBoth();
  auto ann = SignOn(*Server, Ann, "ann-pw");

  ann->Write(MessageCommand(999999, "nobody"));
  EXPECT_TRUE(ann->WaitOutput(Refusal(0x14))) << "recipient unknown";
  ann->Write(MessageCommand(Bob, "advanced", true));
  EXPECT_TRUE(ann->WaitOutput(Refusal(0x04))) << "an advanced message is not kept";
  ann->Write(MessageCommand(Bob, "kept"));
  ASSERT_TRUE(ServerLogged("kept for " + Uin(Bob)));
  ann->Write(MessageCommand(Bob, "one too many"));
  EXPECT_TRUE(ann->WaitOutput(Refusal(0x15))) << "store full";
  // 30 messages in 10 seconds: the next ones are refused as too fast.
  std::string burst;
  // The burst goes to an unknown account, so it counts against Ann's rate without storing
  // anything.
  for (int i = 0; i < 30; ++i) burst += MessageCommand(999999, "again");
  ann->Write(burst);
  EXPECT_TRUE(ann->WaitOutput(Refusal(0x02))) << "sender too fast";

  // Bob signs on only now, so the single kept message is delivered as stored.
  auto bob = SignOn(*Server, Bob, "bob-pw");
  EXPECT_TRUE(bob->WaitOutput("{\"event\":\"StoredTextMessage\",\"text\":\"kept\",\"uin\":\"" + Uin(Ann) + "\"}\n"));
  bob->Write(MessageCommand(Ann, "still there?"));
  EXPECT_TRUE(ann->WaitOutput("{\"event\":\"TextMessage\",\"text\":\"still there?\",\"uin\":\"" + Uin(Bob) + "\"}\n"))
      << ann->Out();
  EXPECT_EQ(ann->Out().find("ConnectionLost"), std::string::npos);
  // The message refused as store full never reaches Bob.
  EXPECT_EQ(bob->Out().find("one too many"), std::string::npos);
  EXPECT_EQ(Server->Stop(), 0);
}

TEST_F(Messaging, AnAccountSendsAtMostItsMessagesPerWindow) {
  const struct {
    QStringList Args;
    int Allowed;
  } cases[] = {{{}, 30}, {{"--messages-per-window", "3"}, 3}, {{"--messages-per-window=1"}, 1}};
  for (const auto& limit : cases) {
    SCOPED_TRACE(limit.Allowed);
    StartServer(QStringList{"--db", ":memory:"} + limit.Args);
    RegisterBoth();
    auto ann = SignOn(*Server, Ann, "ann-pw");
    auto bob = SignOn(*Server, Bob, "bob-pw");
    std::string burst;
    for (int i = 0; i < limit.Allowed; ++i) burst += MessageCommand(Bob, "n" + std::to_string(i));
    // Exactly Allowed messages are relayed; the one after them gets the single refusal counted
    // below.
    ann->Write(burst + MessageCommand(Bob, "too fast"));
    EXPECT_TRUE(ann->WaitOutput(Refusal(0x02))) << ann->Out();
    const std::string last = "{\"event\":\"TextMessage\",\"text\":\"n" + std::to_string(limit.Allowed - 1) +
                             "\",\"uin\":\"" + Uin(Ann) + "\"}\n";
    EXPECT_TRUE(bob->WaitOutput(last)) << bob->Out();
    EXPECT_EQ(Count(bob->Out(), "TextMessage"), static_cast<std::size_t>(limit.Allowed)) << bob->Out();
    EXPECT_EQ(Count(ann->Out(), "MessageError"), 1u) << ann->Out();
    EXPECT_TRUE(Leave(*ann));
    EXPECT_TRUE(Leave(*bob));
    EXPECT_EQ(Server->Stop(), 0);
  }
}

}  // namespace
}  // namespace servertest
