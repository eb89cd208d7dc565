// The login road over loopback: login request, the login reply with its redirection and
// cookie, every refusal and malformed reply, and what a lost connection reports.
#include "tests/client/ClientFixture.h"

#include "tests/support/EventLoop.h"

#include <gtest/gtest.h>

namespace clienttest {
namespace {

using Lines = std::vector<std::string>;
using icqtest::ScriptedPeer;
using icqtest::WaitUntil;

class Login : public ClientTest {
 protected:
  /// Logs in as 123456 with the password "pw" and waits for the login request.
  void SendLoginRequest() {
    // The UIN and password must be set before StartLogin, because the request written after the
    // greeting carries both: the number as decimal text and the password masked.
    Client->UIN = 123456;
    Client->Password = "pw";
    StartLogin();
    // Greet(1) waits for exactly one frame, so every test built on this helper starts with just
    // the login request in Server.Received().
    Greet(1);
  }
};

// The login request as the client must write it, with Seq 0x1000.
const char* const LoginRequestHex =
    "2A 01 10 00 00 7D 00 00 00 01"
    "00 01 00 06 31 32 33 34 35 36"  // the account number as text
    "00 02 00 02 83 51"              // "pw" masked
    "00 03 00 33 49 43 51 20 49 6E 63 2E 20 2D 20 50 72 6F 64 75 63 74 20 6F 66 20 49 43 51 20 28 54 4D 29"
    "2E 32 30 30 31 62 2E 35 2E 31 35 2E 31 2E 33 36 33 34 2E 38 35"
    "00 16 00 02 01 0A 00 17 00 02 00 05 00 18 00 02 00 0F 00 19 00 02 00 01 00 1A 00 02 0E 32"
    "00 14 00 04 00 00 00 55 00 0F 00 02 65 6E 00 0E 00 02 75 73";

TEST_F(Login, GreetingIsAnsweredWithTheLoginRequest) {
  SendLoginRequest();
  EXPECT_EQ(HexOf(Server.Received()), HexOf(Bytes(LoginRequestHex)));
  // An ordinary greeting leaves FirstLogin false, and writing the request fires no event yet.
  EXPECT_FALSE(Client->FirstLogin);
  EXPECT_EQ(Client->Password, "pw");
  EXPECT_TRUE(Events.Lines.empty());
}

TEST_F(Login, ReplyRedirectsWithTheCookieToTheGivenAddress) {
  // The second peer stands in for the server the reply points to, and its port goes into TLV 5 as
  // "host:port".
  ScriptedPeer second;
  SendLoginRequest();
  const std::string cookie = Bytes("00 FF 10 2A 02 00");  // any bytes, a frame marker among them
  Server.Send(LoginReply(Tlv(1, "123456") + Tlv(5, "127.0.0.1:" + std::to_string(second.Port())) + Tlv(6, cookie)));
  // The client closes the first connection by itself once it has read a valid reply.
  ASSERT_TRUE(Server.WaitPeerClosed());
  // Before closing, the client writes one more frame after the request: the close frame that the
  // refusal rows below also expect.
  EXPECT_EQ(HexOf(Server.Received()), HexOf(Bytes(LoginRequestHex) + Bytes("2A 04 10 01 00 00")));
  ASSERT_TRUE(second.WaitAccepted());
  // Host and port now come from TLV 5 of the reply, not from the client's configured server.
  EXPECT_EQ(Client->Socket->Host, "127.0.0.1");
  EXPECT_EQ(Client->Socket->Port, second.Port());
  EXPECT_EQ(Client->AuthCookie, cookie);
  second.Send(Greeting());
  ASSERT_TRUE(WaitFrames(second, 1));
  // The second greeting is answered with the cookie, copied byte for byte with its embedded frame
  // marker, instead of the number and password.
  EXPECT_EQ(HexOf(second.Received()), HexOf(Bytes("2A 01 10 02 00 0E 00 00 00 01 00 06 00 06") + cookie));
  EXPECT_TRUE(Events.Lines.empty());
}

TEST_F(Login, SecondConnectionHasATimeOutOfItsOwn) {
  ScriptedPeer second;
  // TimeOut is in seconds, and the timer interval is in milliseconds: 30 becomes 30 * 1000 =
  // 30000.
  Client->TimeOut = 30;
  ReachSecondServer(second);
  EXPECT_TRUE(Client->Timer->Enabled);
  EXPECT_EQ(Client->Timer->Interval, 30000u);
}

struct ReplyCase {
  const char* Name;
  // The raw TLV bytes that LoginReply wraps into the server's reply.
  std::string Tlvs;
  // The event lines in the order they fire. The first line of each refusal row begins with "error
  // N ", whose 8 characters are cut off to get LastError.
  Lines Expected;
  bool ClientCloses;    // the client closes the connection itself
  bool CloseFrameSent;  // the close frame went out before
};

// gtest calls PrintTo to show a parameter in failure messages, so a failing row shows its name
// instead of raw bytes.
void PrintTo(const ReplyCase& Case, std::ostream* Out) { *Out << Case.Name; }

std::vector<ReplyCase> ReplyCases() {
  const std::string uin = Tlv(1, "123456");
  const std::string address = Tlv(5, "127.0.0.1:5190");
  const Lines malformed{"error 4 Received malformed login packet", "lost"};
  // Dropping the last byte leaves the TLV header promising one byte more than the reply holds.
  std::string cutValue = Tlv(5, "127.0.0.1:5190");
  cutValue.resize(cutValue.size() - 1);
  // The two server refusals leave the connection for the server to close. Every malformed reply
  // makes the client close it. Only the rows whose three TLV types are right also send the close
  // frame, which means parsing got as far as the port. "65536" is 0x10000, which is 0 once it is
  // cut to 16 bits.
  return {
      {"BadPassword", uin + Tlv(4, "http://example.test/"), {"error 6 Bad password", "lost"}, false, false},
      {"TooOftenLogins", uin + Tlv(8, "x"), {"error 6 Too often logins", "lost"}, false, false},
      {"FirstTlvNotTheNumber", Tlv(2, "123456") + address + Tlv(6, "c"), malformed, true, false},
      {"SecondTlvUnknown", uin + Tlv(3, "127.0.0.1:5190") + Tlv(6, "c"), malformed, true, false},
      {"ThirdTlvNotTheCookie", uin + address + Tlv(7, "c"), malformed, true, false},
      {"PortNotANumber", uin + Tlv(5, "127.0.0.1:abc") + Tlv(6, "c"), malformed, true, true},
      {"PortZeroAfterConversion", uin + Tlv(5, "127.0.0.1:65536") + Tlv(6, "c"), malformed, true, true},
      {"EmptyReply", "", malformed, true, false},
      {"EndsInsideTheFirstTlvHeader", Bytes("00 01 00"), malformed, true, false},
      {"EndsInsideTheAddress", uin + cutValue, malformed, true, false},
      {"EndsBeforeTheCookie", uin + address, malformed, true, false},
  };
}

class LoginReplyRow : public Login, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(LoginReplyRow, ReportsAndEndsTheAttempt) {
  SendLoginRequest();
  const std::string request = Server.Received();
  Server.Send(LoginReply(GetParam().Tlvs));
  // "lost" is the last line of every row, so waiting for it waits for the whole report.
  ASSERT_TRUE(Events.WaitFor("lost"));
  EXPECT_EQ(Events.Lines, GetParam().Expected);
  // For example, "error 6 Bad password".substr(8) is "Bad password".
  EXPECT_EQ(Client->LastError, GetParam().Expected[0].substr(8));
  EXPECT_FALSE(Client->LoggedIn);
  EXPECT_FALSE(Client->Timer->Enabled);
  if (GetParam().ClientCloses) {
    EXPECT_FALSE(Client->Socket->Connected());
    ASSERT_TRUE(Server.WaitPeerClosed());
  } else {
    EXPECT_TRUE(Client->Socket->Connected());
  }
  // Events still queued are run first, so that a reconnect attempt would show up in Connections()
  // before it is checked.
  icqtest::ProcessPendingEvents();
  EXPECT_EQ(Server.Connections(), 1u);
  // The request must be followed by nothing, or only by the close frame, so no other bytes are
  // written while the attempt is refused.
  EXPECT_EQ(HexOf(Server.Received()), HexOf(request + (GetParam().CloseFrameSent ? Bytes("2A 04 10 01 00 00") : "")));
}

INSTANTIATE_TEST_SUITE_P(Rows, LoginReplyRow, ::testing::ValuesIn(ReplyCases()),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(Login, ThirdTlvOfAnotherTypeStillReplacesTheCookie) {
  SendLoginRequest();
  // The third TLV has type 7, which makes the reply malformed, but the client still takes its
  // value as the cookie.
  Server.Send(LoginReply(Tlv(1, "1") + Tlv(5, "127.0.0.1:5190") + Tlv(7, "other")));
  ASSERT_TRUE(Events.WaitFor("lost"));
  EXPECT_EQ(Client->AuthCookie, "other");
}

TEST_F(Login, ServerClosingBeforeTheReplyReportsTheLoss) {
  SendLoginRequest();
  Server.Close();
  ASSERT_TRUE(Events.WaitFor("lost"));
  // A connection lost before any reply reports "lost" alone, with no error line.
  EXPECT_EQ(Events.Lines, Lines{"lost"});
}

TEST_F(Login, SecondServerClosingBeforeTheSignOnReportsTheLoss) {
  ScriptedPeer second;
  ReachSecondServer(second);
  second.Close();
  ASSERT_TRUE(Events.WaitFor("lost"));
  EXPECT_EQ(Events.Lines, Lines{"lost"});
}

TEST_F(Login, PasswordTooLongForOnePacketIsRefusedBeforeAnythingIsSent) {
  Client->UIN = 1;
  Client->Password = std::string(8100, 'p');
  StartLogin();
  Server.Send(Greeting());
  ASSERT_TRUE(Server.WaitPeerClosed());
  // An empty Received() shows the length check runs before any byte goes out, so not even part of
  // a frame is written.
  EXPECT_EQ(Server.Received(), "");
  EXPECT_EQ(Events.Lines, (Lines{"error 4 Password is too long to be sent in one packet", "lost"}));
}

TEST_F(Login, LoginAfterARegistrationLogsInWithTheNewNumber) {
  StartRegistration();
  Greet(2);
  Server.Send(NewUINAnswer(987654));
  ASSERT_TRUE(Events.WaitFor("registered 987654"));
  Client->UIN = 987654;
  Client->Password = "abc";
  // Login is called on the client that just registered, so it must leave registration mode and set
  // FirstLogin.
  Client->Login();
  EXPECT_FALSE(Client->Registering);
  EXPECT_TRUE(Client->FirstLogin);
  ASSERT_TRUE(Server.WaitAccepted(2));
  Greet(1);
  const std::vector<std::string> frames = NewFrames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(Kind(frames[0]), "ch1");
  // substr(6, 14) skips the 6-byte frame header. The 14 bytes that follow hold the new number as
  // text, not the one used before.
  EXPECT_EQ(HexOf(frames[0].substr(6, 14)), HexOf(Bytes("00 00 00 01 00 01 00 06 39 38 37 36 35 34")));
}

TEST_F(Login, GreetingOfAnotherLengthClearsFirstLoginAndSendsNothing) {
  Client->UIN = 1;
  StartLogin();
  Server.Send(Flap(1, 1, ""));
  // Nothing is written and no event fires, so the test can only poll FirstLogin.
  ASSERT_TRUE(WaitUntil([&] { return !Client->FirstLogin; }));
  // The next greeting is answered as on a second server: with the cookie.
  Client->AuthCookie = "C";
  Greet(1);
  EXPECT_EQ(HexOf(Server.Received()), HexOf(Bytes("2A 01 10 00 00 09 00 00 00 01 00 06 00 01 43")));
}

}  // namespace
}  // namespace clienttest
