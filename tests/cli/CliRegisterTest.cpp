// caldrin-cli register run as a program against a scripted server: output and exit status.
#include "tests/cli/CliProcess.h"

#include "icqworks/TextHelpers.h"
#include "tests/support/EventLoop.h"
#include "tests/support/ScriptedPeer.h"

#include <gtest/gtest.h>

#include <string>

namespace clitest {
namespace {

using icqtest::ScriptedPeer;

QString Server(const ScriptedPeer& Peer) { return "127.0.0.1:" + QString::number(Peer.Port()); }

// The server greets every connection at once.
void GreetOnAccept(ScriptedPeer& Peer) {
  // Tests that leave this out get a server that never greets.
  Peer.OnAccept = [](ScriptedPeer& P, std::size_t Index) { P.Send(Index, Greeting()); };
}

TEST(CliRegister, PrintsTheGrantedNumberAndSendsTheFirstLineAsPassword) {
  ScriptedPeer server;
  GreetOnAccept(server);
  // Only the first line is the password; the second must be ignored.
  TCliProcess cli({"register", "--server", Server(server)}, "s3cret\nsecond line\n");
  // The two frames are the hello and the registration request.
  ASSERT_TRUE(WaitFrames(server, 2));
  // The password as the request carries it: length 7 (little-endian), text, terminator.
  EXPECT_NE(server.Received().find(std::string("\x07\x00s3cret\x00\x9E\x27", 11)), std::string::npos);
  server.Send(NewUINAnswer(123456789));
  ASSERT_TRUE(cli.WaitFinished());
  EXPECT_EQ(cli.ExitCode(), 0);
  EXPECT_EQ(cli.Out(), "123456789\n");
  EXPECT_EQ(cli.Err(), "");
  // After the answer the client closes its connection.
  EXPECT_TRUE(server.WaitPeerClosed());
}

TEST(CliRegister, RefusalExitsWithThree) {
  ScriptedPeer server;
  GreetOnAccept(server);
  TCliProcess cli({"register", "--server", Server(server)}, "pw\n");
  ASSERT_TRUE(WaitFrames(server, 2));
  // The CLI reports this SNAC as a refusal: exit status 3, nothing on standard output, and
  // "refused" on standard error.
  server.Send(Snac(0x0017, 0x0001));
  ASSERT_TRUE(cli.WaitFinished());
  EXPECT_EQ(cli.ExitCode(), 3);
  EXPECT_EQ(cli.Out(), "");
  EXPECT_NE(cli.Err().find("refused"), std::string::npos) << cli.Err();
}

TEST(CliRegister, UnreachableServerIsAnErrorOfKindZero) {
  TCliProcess cli({"register", "--server", "127.0.0.1:" + QString::number(icqtest::RefusedPort())}, "pw\n");
  ASSERT_TRUE(cli.WaitFinished());
  EXPECT_EQ(cli.ExitCode(), 1);
  EXPECT_EQ(cli.Out(), "");
  // Unlike login, register writes errors as plain text on standard error and leaves standard
  // output empty.
  EXPECT_EQ(cli.Err(), "error (kind 0): Cannot connect: no rote to host. (Connection refused)\n");
}

TEST(CliRegister, SilentServerTimesOut) {
  ScriptedPeer server;
  // Without a greeting the client gets no answer, and --timeout ends the run with error kind 5 and
  // closes the connection.
  TCliProcess cli({"register", "--server", Server(server), "--timeout", "1"}, "pw\n");
  ASSERT_TRUE(server.WaitAccepted());
  ASSERT_TRUE(cli.WaitFinished());
  EXPECT_EQ(cli.ExitCode(), 1);
  EXPECT_EQ(cli.Err(), "error (kind 5): Connection timed out\n");
  EXPECT_TRUE(server.WaitPeerClosed());
}

TEST(CliRegister, ServerClosingBeforeItAnswersIsAFailure) {
  ScriptedPeer server;
  GreetOnAccept(server);
  TCliProcess cli({"register", "--server", Server(server)}, "pw\n");
  ASSERT_TRUE(WaitFrames(server, 2));
  server.Close();
  ASSERT_TRUE(cli.WaitFinished());
  EXPECT_EQ(cli.ExitCode(), 1);
  // Only the "error" prefix is checked, because the message for a dropped connection is not fixed
  // here.
  EXPECT_EQ(cli.Err().rfind("error", 0), 0u) << cli.Err();
  EXPECT_EQ(cli.Out(), "");
}

TEST(CliRegister, PasswordTooLongIsAnErrorAndNothingIsSent) {
  ScriptedPeer server;
  GreetOnAccept(server);
  TCliProcess cli({"register", "--server", Server(server)}, std::string(9000, 'p') + "\n");
  ASSERT_TRUE(cli.WaitFinished());
  EXPECT_EQ(cli.ExitCode(), 1);
  // As with login, an oversized password fails before anything is sent.
  EXPECT_EQ(cli.Err().rfind("error (kind 4): ", 0), 0u) << cli.Err();
  EXPECT_EQ(server.Received(), "");
}

TEST(CliRegister, TraceShowsEveryFrameButNotThePassword) {
  ScriptedPeer server;
  GreetOnAccept(server);
  TCliProcess cli({"register", "--server", Server(server), "--trace"}, "s3cret\n");
  ASSERT_TRUE(WaitFrames(server, 2));
  server.Send(NewUINAnswer(42));
  ASSERT_TRUE(cli.WaitFinished());
  EXPECT_EQ(cli.ExitCode(), 0);
  const std::string err = cli.Err();
  // Every frame received is traced as a full hex line ending with a newline.
  EXPECT_NE(err.find("received " + HexOf(Greeting()) + "\n"), std::string::npos) << err;
  EXPECT_NE(err.find("sent 2A 01 "), std::string::npos) << err;                      // hello
  // Seven masked bytes after the length 07 00: the six characters plus the terminator, with the
  // following bytes 9E 27 shown as they are.
  EXPECT_NE(err.find("07 00 xx xx xx xx xx xx xx 9E 27"), std::string::npos) << err;  // request
  EXPECT_NE(err.find("received " + HexOf(NewUINAnswer(42)) + "\n"), std::string::npos) << err;
  EXPECT_EQ(err.find(HexOf("s3cret")), std::string::npos) << err;
  std::string masked = "s3cret";
  icq::MaskPassword(masked);
  EXPECT_EQ(err.find(HexOf(masked)), std::string::npos) << err;
}

TEST(CliRegister, ServerFromCaldrinServer) {
  ScriptedPeer server;
  GreetOnAccept(server);
  // No --server argument: the address comes from CALDRIN_SERVER, set only through Env since the
  // inherited one is removed.
  TCliProcess cli({"register"}, "pw\n", {{"CALDRIN_SERVER", Server(server)}});
  ASSERT_TRUE(WaitFrames(server, 2));
  server.Send(NewUINAnswer(7));
  ASSERT_TRUE(cli.WaitFinished());
  EXPECT_EQ(cli.ExitCode(), 0);
  EXPECT_EQ(cli.Out(), "7\n");
}

// A SOCKS5 proxy without authentication that grants the connect request, then plays the
// server on the same connection.
TEST(CliRegister, ProxyFromAllProxyWhenItIsASocksUrl) {
  ScriptedPeer proxy;
  std::size_t stage = 0;
  // The handler acts on the total received: after 3 bytes (the method offer) it chooses no
  // authentication, and after 10 more (the connect request) it grants it and greets in the same
  // send; stage keeps each reply from being sent twice.
  proxy.OnData = [&](ScriptedPeer& P, std::size_t, std::string_view) {
    const std::string& got = P.Received();
    if (stage == 0 && got.size() >= 3) {
      P.Send(std::string("\x05\x00", 2));
      stage = 1;
    }
    if (stage == 1 && got.size() >= 3 + 10) {
      P.Send(std::string("\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10) + Greeting());
      stage = 2;
    }
  };
  // ALL_PROXY with another scheme is passed over for all_proxy.
  TCliProcess cli({"register", "--server", "127.0.0.1:5190"}, "pw\n",
                  {{"ALL_PROXY", "http://127.0.0.1:1"}, {"all_proxy", "socks5://127.0.0.1:" + QString::number(proxy.Port())}});
  // The method offer and the connect request to 127.0.0.1 port 5190, then the two frames.
  const std::string socks = std::string("\x05\x01\x00" "\x05\x01\x00\x01\x7F\x00\x00\x01\x14\x46", 13);
  ASSERT_TRUE(icqtest::WaitUntil([&] {
    const std::string& got = proxy.Received();
    // Frames are counted after the SOCKS bytes, which CompleteFrames would otherwise read as a
    // frame header.
    return got.size() > socks.size() && CompleteFrames(got.substr(socks.size())) >= 2;
  }));
  // Compared as hex so a failure prints readable bytes.
  EXPECT_EQ(HexOf(proxy.Received().substr(0, socks.size())), HexOf(socks));
  proxy.Send(NewUINAnswer(99));
  ASSERT_TRUE(cli.WaitFinished());
  EXPECT_EQ(cli.ExitCode(), 0);
  EXPECT_EQ(cli.Out(), "99\n");
}

}  // namespace
}  // namespace clitest
