// caldrin-cli login run as a program against scripted servers: JSON lines and exit status.
#include "tests/cli/CliProcess.h"

#include "icqworks/TextHelpers.h"
#include "tests/support/EventLoop.h"
#include "tests/support/ScriptedPeer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

namespace clitest {
namespace {

using icqtest::ScriptedPeer;

QString Address(const ScriptedPeer& Peer) { return "127.0.0.1:" + QString::number(Peer.Port()); }

// Runs the event loop until the peer's last connection has received Bytes.
bool Received(ScriptedPeer& Peer, const std::string& Bytes) {
  // The search runs over all bytes received so far, so a match may span frames; a check that bytes
  // are absent only holds after waiting for something sent later.
  return icqtest::WaitUntil([&] { return Peer.Received().find(Bytes) != std::string::npos; });
}

// The login server and the server it sends the client on to.
class CliLogin : public ::testing::Test {
 protected:
  CliLogin() {
    // Each peer greets every connection at once, by its index, so the client's first frame on
    // either server follows a greeting.
    Login.OnAccept = [](ScriptedPeer& P, std::size_t Index) { P.Send(Index, Greeting()); };
    Session.OnAccept = [](ScriptedPeer& P, std::size_t Index) { P.Send(Index, Greeting()); };
  }

  /// Starts caldrin-cli login with Extra arguments and waits for its login request.
  void Start(const QStringList& Extra = {}, const std::string& Input = "s3cret\n") {
    // Only the password line is written and standard input stays open, so a test can later Write
    // commands or CloseInput; the UIN 123456 is the one the replies carry in TLV 1.
    Cli = std::make_unique<TCliProcess>(QStringList{"login", "--uin", "123456", "--server", Address(Login)} + Extra,
                                        Input, std::map<QString, QString>{}, clitest::TInput::KeepOpen);
    // The first complete frame on the login server is the client's login request.
    ASSERT_TRUE(WaitFrames(Login, 1));
  }

  /// Redirects to the second server and completes the sign-on there.
  void SignOn() {
    // TLV 5 carries the session peer's address and TLV 6 the cookie, so the client reconnects to
    // Session and sends the cookie there, as checked below.
    Login.Send(LoginReply(Tlv(1, "123456") + Tlv(5, Address(Session).toStdString()) + Tlv(6, "COOKIE")));
    ASSERT_TRUE(WaitFrames(Session, 1));  // the cookie request
    EXPECT_NE(Session.Received().find("COOKIE"), std::string::npos);
    // Once this SNAC reaches the client, it prints the SignedOn line the next step waits for.
    Session.Send(Snac(0x0009, 0x0003));
    ASSERT_TRUE(Cli->WaitOutput("{\"event\":\"SignedOn\"}\n"));
  }

  ScriptedPeer Login;
  ScriptedPeer Session;
  std::unique_ptr<TCliProcess> Cli;
};

TEST_F(CliLogin, SignsOnReportsContactsAndEndsWhenTheConnectionIsLost) {
  Start({"--contacts", "111,222", "--invisible", "333"});
  SignOn();
  // The lists given on the command line were announced.
  EXPECT_TRUE(Received(Session, "\x03" "111"));
  // Each literal is split after "\x03" so the digits are not read as part of the hex escape.
  EXPECT_TRUE(Received(Session, "\x03" "222"));
  EXPECT_TRUE(Received(Session, "\x03" "333"));
  // The peer reports 111 offline; the CLI must print it as a ContactOffline line with the UIN as a
  // string.
  Session.Send(Snac(0x0003, 0x000C, "\x03" "111"));
  ASSERT_TRUE(Cli->WaitOutput("{\"event\":\"ContactOffline\",\"uin\":\"111\"}\n"));
  // Losing the session ends the run with exit status 1 after a ConnectionLost line, and nothing is
  // written to standard error.
  Session.Close();
  ASSERT_TRUE(Cli->WaitFinished());
  EXPECT_EQ(Cli->ExitCode(), 1);
  EXPECT_EQ(Cli->Out(),
            "{\"event\":\"SignedOn\"}\n"
            "{\"event\":\"ContactOffline\",\"uin\":\"111\"}\n"
            "{\"event\":\"ConnectionLost\"}\n");
  EXPECT_EQ(Cli->Err(), "");
}

TEST_F(CliLogin, InvisibleStatusAnnouncesTheVisibleList) {
  Start({"--status", "0x100", "--visible", "444", "--invisible", "555"});
  SignOn();
  EXPECT_TRUE(Received(Session, "\x03" "444"));
  // Everything the sign-on sends has arrived by the offline-messages request (0x15/0x02).
  ASSERT_TRUE(Received(Session, std::string("\x00\x15\x00\x02", 4)));
  // This absence check is meaningful only because the wait above reached a frame sent after the
  // lists; with the given status the invisible list is never sent.
  EXPECT_EQ(Session.Received().find("\x03" "555"), std::string::npos);
}

TEST_F(CliLogin, BadPasswordIsReportedAndExitsWithOne) {
  Start();
  // An empty TLV 4 in the login reply is reported as error kind 6, followed by ConnectionLost; the
  // client then closes the login connection.
  Login.Send(LoginReply(Tlv(1, "123456") + Tlv(4, "")));
  ASSERT_TRUE(Cli->WaitFinished());
  EXPECT_EQ(Cli->ExitCode(), 1);
  EXPECT_EQ(Cli->Out(),
            "{\"event\":\"Error\",\"kind\":6,\"message\":\"Bad password\"}\n"
            "{\"event\":\"ConnectionLost\"}\n");
  EXPECT_TRUE(Login.WaitPeerClosed());
}

class CliLoginSignal : public CliLogin, public ::testing::WithParamInterface<int> {};

// Runs once for each signal in Values; the CLI must close the session itself and exit with 0,
// printing no ConnectionLost line.
TEST_P(CliLoginSignal, ClosesTheConnectionAndExitsWithZero) {
  Start();
  SignOn();
  Cli->Signal(GetParam());
  ASSERT_TRUE(Cli->WaitFinished());
  EXPECT_EQ(Cli->ExitCode(), 0);
  EXPECT_TRUE(Session.WaitPeerClosed());
  EXPECT_EQ(Cli->Out(), "{\"event\":\"SignedOn\"}\n");
}

INSTANTIATE_TEST_SUITE_P(Signals, CliLoginSignal, ::testing::Values(SIGTERM, SIGINT));

TEST_F(CliLogin, UnreachableServer) {
  // Standard input is closed after the password here; with nobody listening the connect fails with
  // kind 0, and the system's reason goes in systemError.
  Cli = std::make_unique<TCliProcess>(
      QStringList{"login", "--uin", "5", "--server", "127.0.0.1:" + QString::number(icqtest::RefusedPort())}, "pw\n");
  ASSERT_TRUE(Cli->WaitFinished());
  EXPECT_EQ(Cli->ExitCode(), 1);
  EXPECT_EQ(Cli->Out(),
            "{\"event\":\"Error\",\"kind\":0,\"message\":\"Cannot connect: no rote to host.\",\"systemError\":\"Connection refused\"}\n"
            "{\"event\":\"ConnectionLost\"}\n");
}

TEST_F(CliLogin, PasswordTooLongIsAnErrorAndNothingIsSent) {
  // A 9000-character password is rejected before any connection data goes out, so Login receives
  // nothing; only the start of the kind 4 error line is checked.
  Cli = std::make_unique<TCliProcess>(QStringList{"login", "--uin", "5", "--server", Address(Login)},
                                      std::string(9000, 'p') + "\n");
  ASSERT_TRUE(Cli->WaitFinished());
  EXPECT_EQ(Cli->ExitCode(), 1);
  EXPECT_NE(Cli->Out().find("{\"event\":\"Error\",\"kind\":4,"), std::string::npos) << Cli->Out();
  EXPECT_EQ(Login.Received(), "");
}

TEST_F(CliLogin, TraceHidesThePassword) {
  Start({"--trace"});
  Login.Send(LoginReply(Tlv(1, "123456") + Tlv(4, "")));
  ASSERT_TRUE(Cli->WaitFinished());
  const std::string err = Cli->Err();
  std::string masked = "s3cret";
  icq::MaskPassword(masked);
  EXPECT_NE(err.find("sent 2A 01 "), std::string::npos) << err;
  // The password TLV keeps its type and length, 00 02 and 00 06 for the six letters of "s3cret",
  // while each of the six value bytes is traced as xx.
  EXPECT_NE(err.find("00 02 00 06 xx xx xx xx xx xx"), std::string::npos) << err;
  // Neither the plain nor the masked password may appear in hex, while the UIN still does.
  EXPECT_EQ(err.find(HexOf(masked)), std::string::npos) << err;
  EXPECT_EQ(err.find(HexOf("s3cret")), std::string::npos) << err;
  EXPECT_NE(err.find(HexOf("123456")), std::string::npos) << err;
}

}  // namespace
}  // namespace clitest

namespace clitest {
namespace {

// The end of the stored messages (0x15/0x03, data type 0x0042) for account 123456.
std::string EndOfStoredMessages() {
  // The explicit length of 11 is needed because the block holds zero bytes that would end a plain
  // C string.
  const std::string block("\x09\x00" "\x40\xE2\x01\x00" "\x42\x00" "\x00\x00" "\x00", 11);
  return Snac(0x0015, 0x0003, Tlv(1, block));
}

TEST_F(CliLogin, CommandsWrittenWithThePasswordRunOnceSignedOnAndTheInputsEndQuitsAfterTheStoredMessages) {
  // After the password come a message command in UTF-8 and a line that is not JSON; the bad line
  // is answered at once, while the command waits for sign-on.
  Start({}, "s3cret\n{\"cmd\":\"message\",\"uin\":\"111\",\"text\":\"\xC3\x87" "a co\xC3\xBBte 5 \xE2\x82\xAC\"}\nnot json\n");
  ASSERT_TRUE(Cli->WaitOutput("{\"event\":\"CommandError\",\"message\":\"not JSON"));
  // Input ends before sign-on, yet the queued message must still go out, and the run ends only
  // after the stored messages.
  Cli->CloseInput();
  EXPECT_EQ(Session.Received(), "");
  SignOn();
  // The text in Windows-1252, marked as such (character set 3).
  EXPECT_TRUE(Received(Session, "\x03" "111"));
  // The 12 characters "Ça coûte 5 €" become 12 Windows-1252 bytes (Ç C7, û FB, € 80) after the
  // 4-byte prefix, 16 bytes in all.
  EXPECT_TRUE(Received(Session, std::string("\x00\x03\x00\x00\xC7" "a co\xFBte 5 \x80", 16)));
  // ExitCode gives -1 while the process is still running.
  EXPECT_EQ(Cli->ExitCode(), -1) << "still running until the stored messages have come";
  Session.Send(EndOfStoredMessages());
  ASSERT_TRUE(Cli->WaitFinished());
  EXPECT_EQ(Cli->ExitCode(), 0);
  // The deletion request (type 0x3E) went out before the end.
  EXPECT_NE(Session.Received().find(std::string("\x3E\x00\x02\x00", 4)), std::string::npos);
}

TEST_F(CliLogin, QuitCommandEndsTheRun) {
  Start({}, "s3cret\n");
  SignOn();
  // Standard input was kept open, so the command reaches the running login.
  Cli->Write("{\"cmd\":\"quit\"}\n");
  ASSERT_TRUE(Cli->WaitFinished());
  EXPECT_EQ(Cli->ExitCode(), 0);
  EXPECT_TRUE(Session.WaitPeerClosed());
}

}  // namespace
}  // namespace clitest
