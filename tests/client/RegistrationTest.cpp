// The registration road over loopback: greeting, hello and new-account request, the
// server's answers, and what a lost or closed connection reports.
#include "tests/client/ClientFixture.h"

#include "tests/support/EventLoop.h"

#include <gtest/gtest.h>

namespace clienttest {
namespace {

using Lines = std::vector<std::string>;
using icqtest::WaitUntil;

class Registration : public ClientTest {};

TEST_F(Registration, GreetingIsAnsweredWithHelloAndRequestOnConsecutiveSeq) {
  StartRegistration("abc");
  Greet(2);
  const std::vector<std::string> frames = NewFrames();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(HexOf(frames[0]), HexOf(Bytes("2A 01 10 00 00 04 00 00 00 01")));
  // 68 data bytes = 10 of SNAC header + 4 of TLV header + 54 of TLV value.
  EXPECT_EQ(HexOf(frames[1]), HexOf(Bytes("2A 02 10 01 00 44"          // channel 2, Seq + 1, 68 data bytes
                                          "00 17 00 04 00 00 00 00 00 00"  // SNAC 0x17/0x04
                                          "00 01 00 36"                    // TLV 1, 54 bytes
                                          "00 00 00 00 28 00 03 00 00 00 00 00 00 00 00 00"
                                          "9E 27 00 00 9E 27 00 00"
                                          "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
                                          "04 00 61 62 63 00"  // the password as sent
                                          "9E 27 00 00 00 00 03 02")));
  // Two frames were sent from 0x1000, so the next Seq is 0x1002.
  EXPECT_EQ(Client->Seq, 0x1002);
  EXPECT_TRUE(Events.Lines.empty());
}

TEST_F(Registration, GreetingOfAnotherLengthIsNotAnswered) {
  StartRegistration();
  Server.Send(Flap(1, 1, Bytes("00 00 00 01 00")));
  // LoggedIn counts incoming frames, so two entries mean the odd greeting was handled too, with
  // nothing written.
  Server.Send(Snac(0x0001, 0x0005));  // something afterwards to know the first was handled
  ASSERT_TRUE(WaitUntil([&] { return Events.LoggedIn.size() == 2; }));
  EXPECT_EQ(Server.Received(), "");
}

struct AnswerCase {
  std::uint32_t Number;
  const char* Text;
};

void PrintTo(const AnswerCase& Case, std::ostream* Out) { *Out << Case.Text; }

class NewNumber : public Registration, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(NewNumber, AnswerFiresRegisteredWithTheDecimalNumber) {
  StartRegistration();
  Greet(2);
  Server.Send(NewUINAnswer(GetParam().Number));
  ASSERT_TRUE(Events.WaitFor(std::string("registered ") + GetParam().Text));
  // The number is read as unsigned: 0xFFFFFFFF gives 4294967295, not -1, and 0 gives "0".
  EXPECT_EQ(Events.Lines, Lines{std::string("registered ") + GetParam().Text});
  EXPECT_TRUE(Client->Socket->Connected());
}

INSTANTIATE_TEST_SUITE_P(Numbers, NewNumber,
                         ::testing::Values(AnswerCase{123456789, "123456789"}, AnswerCase{0xFFFFFFFF, "4294967295"},
                                           AnswerCase{0, "0"}),
                         [](const auto& Info) { return std::string("N") + Info.param.Text; });

TEST_F(Registration, RefusalFiresRefusedAndKeepsTheConnection) {
  StartRegistration();
  Greet(2);
  Server.Send(Snac(0x0017, 0x0001));
  ASSERT_TRUE(Events.WaitFor("refused"));
  // The connection is still open: a later answer still arrives.
  Server.Send(NewUINAnswer(5));
  ASSERT_TRUE(Events.WaitFor("registered 5"));
  EXPECT_EQ(Events.Lines, (Lines{"refused", "registered 5"}));
  EXPECT_FALSE(Server.PeerClosed());
}

TEST_F(Registration, AnswerWithAnotherFirstWordOrCutBeforeTheNumberIsIgnored) {
  StartRegistration();
  Greet(2);
  std::string wrongType = NewUINAnswer(77);
  // 6 bytes of frame header + 10 of SNAC header make 16, so index 17 is the second byte of the
  // first word.
  wrongType[17] = 0x02;  // first word after the SNAC header: 00 02
  const std::string whole = NewUINAnswer(78);
  std::string data = whole.substr(6, 10 + 49);  // ends one byte before the number does
  // Both broken answers go out before a refusal. Seeing only "refused" shows both were read and
  // ignored.
  Server.Send(wrongType + Flap(2, 9, data));
  Server.Send(Snac(0x0017, 0x0001));
  ASSERT_TRUE(Events.WaitFor("refused"));
  EXPECT_EQ(Events.Lines, Lines{"refused"});
}

TEST_F(Registration, ServerClosingBeforeTheAnswerReportsTheLoss) {
  StartRegistration();
  Greet(2);
  Server.Close();
  ASSERT_TRUE(Events.WaitFor("lost"));
  EXPECT_EQ(Events.Lines, Lines{"lost"});
}

TEST_F(Registration, ServerClosingAfterTheAnswerReportsNothing) {
  StartRegistration();
  Greet(2);
  Server.Send(NewUINAnswer(42));
  Server.Close();
  ASSERT_TRUE(WaitUntil([&] { return !Client->Socket->Connected(); }));
  // Queued events run before the check, so a late loss report would show up here.
  icqtest::ProcessPendingEvents();
  EXPECT_EQ(Events.Lines, Lines{"registered 42"});
}

TEST_F(Registration, CloseFrameReportsTheLossAndClosesEvenAfterTheAnswer) {
  StartRegistration();
  Greet(2);
  // A close frame after the answer still reports the loss, and the client closes its side.
  Server.Send(NewUINAnswer(42) + Flap(4, 3, ""));
  ASSERT_TRUE(Server.WaitPeerClosed());
  EXPECT_EQ(Events.Lines, (Lines{"registered 42", "lost"}));
  EXPECT_FALSE(Client->Socket->Connected());
}

TEST_F(Registration, UnreachableServerReportsTheErrorThenTheLoss) {
  Client->ServerPort = icqtest::RefusedPort();
  Client->RegisterUIN("abc");
  ASSERT_TRUE(Events.WaitFor("lost"));
  // The connect failure is error 0. LastError keeps the text without the "error 0 " prefix.
  EXPECT_EQ(Events.Lines, (Lines{"error 0 Cannot connect: no rote to host.", "lost"}));
  EXPECT_EQ(Client->LastError, "Cannot connect: no rote to host.");
}

TEST_F(Registration, PasswordTooLongForOnePacketIsRefusedBeforeAnythingIsSent) {
  StartRegistration(std::string(8122, 'p'));
  Server.Send(Greeting());
  ASSERT_TRUE(Server.WaitPeerClosed());
  EXPECT_EQ(Server.Received(), "");
  EXPECT_EQ(Events.Lines, (Lines{"error 4 Registration password is too long to be sent in one packet", "lost"}));
  // Seq is unchanged, so the refusal happens before any frame is counted.
  EXPECT_EQ(Client->Seq, 0x1000);
}

TEST_F(Registration, LongestPasswordThatFitsIsSent) {
  StartRegistration(std::string(8121, 'p'));
  Greet(2);
  const std::vector<std::string> frames = NewFrames();
  ASSERT_EQ(frames.size(), 2u);
  // The "abc" request is 74 bytes, so 74 - 3 + 8121 = 8192. One more character gives 8193, which
  // the test above shows is refused.
  EXPECT_EQ(frames[1].size(), 8192u);
}

TEST_F(Registration, EmptyPasswordIsSentAsAnEmptyText) {
  StartRegistration("");
  Greet(2);
  const std::vector<std::string> frames = NewFrames();
  ASSERT_EQ(frames.size(), 2u);
  // An empty password leaves just its zero length, with no text and no terminating byte. That
  // makes 20 bytes of headers + 50 of TLV (40 + 2 + 8).
  EXPECT_EQ(frames[1].size(), 20u + 50u);
  EXPECT_EQ(HexOf(frames[1].substr(20 + 40)), HexOf(Bytes("00 00 9E 27 00 00 00 00 03 02")));
}

TEST_F(Registration, PacketLogSeesEveryFrameBothWays) {
  StartRegistration();
  Greet(2);
  Server.Send(NewUINAnswer(1));
  ASSERT_TRUE(Events.WaitFor("registered 1"));
  ASSERT_EQ(Events.LoggedIn.size(), 2u);
  EXPECT_EQ(Events.LoggedIn[0], Greeting());
  EXPECT_EQ(Events.LoggedIn[1], NewUINAnswer(1));
  // LoggedOut must match the frames the server received, in order.
  EXPECT_EQ(Events.LoggedOut, SplitFrames(Server.Received()));
}

TEST_F(Registration, SecondCallThroughAProxyClosesTheFirstConnectionQuietly) {
  // The scripted server plays a SOCKS5 proxy that grants every connection, then greets.
  std::vector<int> step;
  Server.OnData = [&](icqtest::ScriptedPeer& Peer, std::size_t Index, std::string_view) {
    // One step per connection: 0 waits for the proxy greeting, 1 waits for the connect request,
    // and 2 is done.
    step.resize(Peer.Connections());
    const std::size_t have = Peer.Received(Index).size();
    if (step[Index] == 0 && have >= 3) {
      step[Index] = 1;
      // The first 3 bytes are answered with a reply choosing no authentication.
      Peer.Send(Index, Bytes("05 00"));
    } else if (step[Index] == 1 && have >= 3 + 10) {
      step[Index] = 2;
      // The next 10 bytes are the connect request. It is granted and followed at once by the
      // server greeting.
      Peer.Send(Index, Bytes("05 00 00 01 7F 00 00 01 14 46") + Greeting());
    }
  };
  Client->ProxyType = icq::ProxySocks5;
  Client->ProxyHost = "127.0.0.1";
  Client->ProxyPort = Server.Port();
  Client->ServerHost = "192.0.2.1";
  Client->TimeOut = 30;
  Client->RegisterUIN("one");
  // The 13 proxy bytes are skipped. The min keeps substr within the data while fewer bytes have
  // arrived, since string_view::substr throws past the end.
  auto afterGrant = [&] { return std::string_view(Server.Received()).substr(std::min<std::size_t>(13, Server.Received().size())); };
  ASSERT_TRUE(WaitUntil([&] { return CompleteFrames(afterGrant()) == 2; }));
  // A second registration is started while the first connection is open. It must close that
  // connection without reporting its loss, and leave the timer running.
  Client->RegisterUIN("two");
  EXPECT_TRUE(Events.Lines.empty());
  EXPECT_TRUE(Client->Timer->Enabled);
  ASSERT_TRUE(Server.WaitAccepted(2));
  ASSERT_TRUE(WaitUntil([&] { return CompleteFrames(afterGrant()) == 2; }));
  // Offset 62 is the password's text: 60 bytes before its 2-byte length field, plus that field.
  EXPECT_EQ(SplitFrames(afterGrant())[1].substr(62, 3), "two");
  EXPECT_TRUE(Events.Lines.empty());
  // The new attempt's loss is still reported.
  Server.Close();
  ASSERT_TRUE(Events.WaitFor("lost"));
  EXPECT_EQ(Events.Lines, Lines{"lost"});
}

}  // namespace
}  // namespace clienttest
