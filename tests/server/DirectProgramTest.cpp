// Direct connections between two caldrin-cli logins on caldrin-server: the connection made
// when the second signs on, peer packets both ways, the opening side behind Dante's SOCKS5,
// and strangers at the listening port refused unheard.
#include "tests/cli/CliProcess.h"
#include "tests/server/ServerFixture.h"

#include "icqworks/DirectPackets.h"
#include "tests/support/EventLoop.h"
#include "tests/support/SocksServers.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>

namespace servertest {
namespace {

using clitest::TCliProcess;

/// Two accounts that have granted each other the authorization to see them.
class DirectProgram : public ::testing::Test {
 protected:
  // Registers both accounts through separate library clients, then signs each on through the
  // command-line client. Each asks the other for authorization and grants it, so every test here
  // starts from two accounts that may see each other. Both logins leave at the end, so each test
  // signs on afresh with its own options.
  void SetUp() override {
    ASSERT_TRUE(Server.Started()) << Server.Err();
    TTestClient first;
    Ann = first.RegisterAndWait(Server.Port(), "ann-pw");
    TTestClient second;
    Bob = second.RegisterAndWait(Server.Port(), "bob-pw");
    // A zero number means a registration failed; the fatal assertion ends SetUp and gtest then
    // skips the test body.
    ASSERT_NE(Ann, 0u);
    ASSERT_NE(Bob, 0u);
    auto a = SignOn(Server, Ann, "ann-pw");
    auto b = SignOn(Server, Bob, "bob-pw");
    a->Write("{\"cmd\":\"auth-request\",\"uin\":\"" + Uin(Bob) + "\"}\n");
    b->Write("{\"cmd\":\"auth-request\",\"uin\":\"" + Uin(Ann) + "\"}\n");
    // Each side waits until the other's request has reached it before replying, so both replies
    // answer a request that is already pending.
    ASSERT_TRUE(a->WaitOutput("\"event\":\"AuthRequest\"")) << a->Out();
    ASSERT_TRUE(b->WaitOutput("\"event\":\"AuthRequest\"")) << b->Out();
    a->Write("{\"cmd\":\"auth-reply\",\"uin\":\"" + Uin(Bob) + "\",\"grant\":true}\n");
    b->Write("{\"cmd\":\"auth-reply\",\"uin\":\"" + Uin(Ann) + "\",\"grant\":true}\n");
    // The pattern starts at the opening brace and includes the granted flag, so a refusal does not
    // match.
    ASSERT_TRUE(a->WaitOutput("{\"event\":\"AuthReply\",\"granted\":true,")) << a->Out();
    ASSERT_TRUE(b->WaitOutput("{\"event\":\"AuthReply\",\"granted\":true,")) << b->Out();
    EXPECT_TRUE(Leave(*a, TCommandErrors::Refused));
    EXPECT_TRUE(Leave(*b, TCommandErrors::Refused));
  }

  static std::string PeerCommand(std::uint32_t To, const std::string& Hex) {
    return "{\"cmd\":\"peer\",\"uin\":\"" + Uin(To) + "\",\"hex\":\"" + Hex + "\"}\n";
  }
  // Members in name order (event, hex, uin) with the newline, so a wait matches the whole event
  // line and not a longer one.
  static std::string PeerEvent(std::uint32_t From, const std::string& Hex) {
    return "{\"event\":\"PeerPacket\",\"hex\":\"" + Hex + "\",\"uin\":\"" + Uin(From) + "\"}\n";
  }

  /// Both sides connected (one opened, one accepted); a peer packet each way.
  void ExpectConnectedAndTalking(TCliProcess& A, TCliProcess& B, bool AOpens) {
    // The opener reports incoming false and the acceptor true. With AOpens true, A waits for false
    // naming Bob and B for true naming Ann; when B opens it is the reverse.
    const std::string aLine = "{\"event\":\"DirectConnected\",\"incoming\":" + std::string(AOpens ? "false" : "true") +
                              ",\"uin\":\"" + Uin(Bob) + "\"}\n";
    const std::string bLine = "{\"event\":\"DirectConnected\",\"incoming\":" + std::string(AOpens ? "true" : "false") +
                              ",\"uin\":\"" + Uin(Ann) + "\"}\n";
    ASSERT_TRUE(A.WaitOutput(aLine)) << A.Out() << A.Err();
    ASSERT_TRUE(B.WaitOutput(bLine)) << B.Out() << B.Err();
    // The two payloads differ, so a packet that came back to its own sender would not satisfy the
    // other side's wait.
    A.Write(PeerCommand(Bob, "0268656c6c6f"));
    B.Write(PeerCommand(Ann, "02626f6e6a6f7572"));
    EXPECT_TRUE(B.WaitOutput(PeerEvent(Ann, "0268656c6c6f"))) << B.Out();
    EXPECT_TRUE(A.WaitOutput(PeerEvent(Bob, "02626f6e6a6f7572"))) << A.Out();
    // Exactly one DirectConnected per side, checked after the packets passed, fails the test if
    // both sides opened a connection.
    EXPECT_EQ(Count(A.Out(), "DirectConnected"), 1u) << A.Out();
    EXPECT_EQ(Count(B.Out(), "DirectConnected"), 1u) << B.Out();
  }

  TServerProcess Server{{"--db", ":memory:"}};
  std::uint32_t Ann = 0;
  std::uint32_t Bob = 0;
};

TEST_F(DirectProgram, TheSecondSignOnConnectsBothAndPeerPacketsPassBothWays) {
  auto a = SignOn(Server, Ann, "ann-pw", {"--direct", "--contacts", QString::number(Bob)});
  auto b = SignOn(Server, Bob, "bob-pw", {"--direct", "--contacts", QString::number(Ann)});
  // Both accept connections: the lower account number opens.
  ExpectConnectedAndTalking(*a, *b, Ann < Bob);
  // Once Ann leaves, Bob must report the direct connection to her closed before he leaves too.
  EXPECT_TRUE(Leave(*a, TCommandErrors::Refused));
  ASSERT_TRUE(b->WaitOutput("{\"event\":\"DirectClosed\",\"uin\":\"" + Uin(Ann) + "\"}\n")) << b->Out();
  EXPECT_TRUE(Leave(*b, TCommandErrors::Refused));
}

TEST_F(DirectProgram, TheOpeningSideBehindDantesSocks5) {
  icqtest::DanteServer dante;
  // Without a working proxy the test is skipped, not failed, with the proxy's error as the reason.
  if (!dante.Start()) GTEST_SKIP() << dante.Error();
  const QString proxy = QString("socks5://127.0.0.1:%1").arg(dante.Port());
  // Bob signs on first, so Ann's sign-on is the second, the one that makes the connection.
  auto b = SignOn(Server, Bob, "bob-pw", {"--direct", "--contacts", QString::number(Ann)});
  // Behind a proxy Ann does not listen (she announces port 0): she opens, whatever the numbers.
  auto a = SignOn(Server, Ann, "ann-pw", {"--direct", "--proxy", proxy, "--contacts", QString::number(Bob)});
  // Ann opens whatever the account numbers, so AOpens is true here rather than Ann < Bob.
  ExpectConnectedAndTalking(*a, *b, true);
  EXPECT_NE(b->Out().find("\"port\":0,"), std::string::npos) << "Bob sees port 0 from Ann: " << b->Out();
  EXPECT_TRUE(Leave(*a, TCommandErrors::Refused));
  EXPECT_TRUE(Leave(*b, TCommandErrors::Refused));
}

TEST_F(DirectProgram, StrangersAtTheListeningPortAreRefusedAndUnheard) {
  auto a = SignOn(Server, Ann, "ann-pw", {"--direct", "--contacts", QString::number(Bob)});
  auto b = SignOn(Server, Bob, "bob-pw", {"--direct", "--contacts", QString::number(Ann)});
  ExpectConnectedAndTalking(*a, *b, Ann < Bob);
  // Bob's listening port, as the server announced it to Ann.
  std::uint16_t port = 0;
  // Lines that are not JSON give empty objects and are passed over; the last ContactNetInfo wins.
  for (const QByteArray& line : QByteArray::fromStdString(a->Out()).split('\n')) {
    const QJsonObject event = QJsonDocument::fromJson(line).object();
    if (event.value("event").toString() == "ContactNetInfo") port = static_cast<std::uint16_t>(event.value("port").toInt());
  }
  // Zero means no ContactNetInfo was seen, so there is no port to aim the strangers at.
  ASSERT_NE(port, 0);
  const std::string before = b->Out();

  icq::TPacketBuffer opening;
  // Claims to be Ann, but does not know Bob's cookie.
  icq::BuildDirectInit(opening, 0, Bob, false, 0x0100007F, 0x0100007F, port, Ann);
  // Prefixes the packet with the low byte of its length and a zero byte, which gives the full
  // length only while Len is below 256.
  const std::string wrongCookie =
      std::string{static_cast<char>(opening.Len), 0} + std::string(reinterpret_cast<const char*>(opening.Data), opening.Len);
  // The explicit length of 8 keeps the zero byte inside the string; built from the pointer alone
  // it would stop there.
  const std::string peerFirst = std::string("\x06\x00\x02hello", 8);
  // errors[i] is what Bob must print for sends[i]: only the packet claiming to be Ann names her
  // number, the others name 0.
  const std::string errors[] = {
      "{\"event\":\"DirectError\",\"kind\":2,\"message\":\"Size of the direct packet exceeds maximum buffer size.\",\"uin\":\"0\"}\n",
      "{\"event\":\"DirectError\",\"kind\":2,\"message\":\"Direct connection cannot be initialized due to security issues\",\"uin\":\"" +
          Uin(Ann) + "\"}\n",
      "{\"event\":\"DirectError\",\"kind\":2,\"message\":\"Direct connection cannot be initialized\",\"uin\":\"0\"}\n"};
  const std::string sends[] = {"GET / HTTP/1.0\r\n\r\n", wrongCookie, peerFirst};
  // Each stranger is a new connection, which Bob must close and report before the next one is
  // tried.
  for (int i = 0; i < 3; ++i) {
    TRawClient stranger(port);
    ASSERT_TRUE(stranger.Connected());
    stranger.Send(sends[i]);
    ASSERT_TRUE(stranger.WaitClosed()) << i;
    ASSERT_TRUE(b->WaitOutput(errors[i])) << b->Out();
  }
  // Since the snapshot Bob printed exactly three lines, all errors: no peer packet or second
  // connection came of the strangers.
  const std::string after = b->Out().substr(before.size());
  EXPECT_EQ(Count(after, "\n"), 3u) << after;
  EXPECT_EQ(Count(after, "DirectError"), 3u) << after;
  EXPECT_TRUE(Leave(*a, TCommandErrors::Refused));
  EXPECT_TRUE(Leave(*b, TCommandErrors::Refused));
}

}  // namespace
}  // namespace servertest
