// The SOCKS negotiations against a scripted loopback proxy: exact requests, every reply
// whole, one byte at a time and merged with the destination's first bytes, and refusals.
#include "net/MySocket.h"
#include "tests/net/proxy/ProxyEvents.h"
#include "tests/support/EventLoop.h"
#include "tests/support/ScriptedPeer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using icqtest::ScriptedPeer;
using icqtest::WaitUntil;
using proxytest::Hex;
using proxytest::ProxyEvents;
using proxytest::ToHex;

// Its two bytes differ, so every request below shows the port as 12 34, high byte first.
constexpr std::uint16_t DestPort = 0x1234;

// One round of the negotiation. Expect is compared with exactly the bytes received since the
// previous round.
struct Exchange {
  std::string Expect;  // what the proxy must receive
  std::string Reply;   // what it answers
};

// Outcome is the exact event log once the negotiation ends: "connect" for a grant, otherwise the
// error entry followed by "connecterror".
struct ScriptCase {
  const char* Name;
  std::uint8_t ProxyType;
  bool Auth;
  bool Resolve;
  std::string Host;
  std::vector<Exchange> Steps;
  std::string Outcome;  // "connect", or the error and "connecterror"
};

void PrintTo(const ScriptCase& Case, std::ostream* Out) { *Out << Case.Name; }

const std::string Socks4Grant = Hex("00 5a 00 00 00 00 00 00");
const std::string Socks5Grant = Hex("05 00 00 01 00 00 00 00 00 00");
const std::string Socks5ConnectIPv4 = Hex("05 01 00 01 7f 00 00 01 12 34");
const std::string Socks5AuthAlice = Hex("01 05") + "alice" + Hex("06") + "secret";

// Besides exact requests, the table fixes some leniencies. The first byte and the trailing bytes
// of a SOCKS4 reply are ignored, method 1 is handled like method 0, and the method the server
// picks wins over ProxyAuth in both directions.
std::vector<ScriptCase> Cases() {
  return {
      {"Socks4NoAuthSendsEmptyUserId", 1, false, false, "127.0.0.1",
       {{Hex("04 01 12 34 7f 00 00 01 00"), Socks4Grant}}, "connect"},
      {"Socks4AuthSendsUserId", 1, true, false, "127.0.0.1",
       {{Hex("04 01 12 34 7f 00 00 01") + "alice" + Hex("00"), Socks4Grant}}, "connect"},
      {"Socks4aSendsTheName", 1, false, true, "icq.example",
       {{Hex("04 01 12 34 00 00 00 01 00") + "icq.example" + Hex("00"), Socks4Grant}}, "connect"},
      {"Socks4aSendsUserIdThenName", 1, true, true, "icq.example",
       {{Hex("04 01 12 34 00 00 00 01") + "alice" + Hex("00") + "icq.example" + Hex("00"), Socks4Grant}},
       "connect"},
      {"Socks4ResolvingProxyGetsADottedAddressAsIs", 1, false, true, "127.0.0.1",
       {{Hex("04 01 12 34 7f 00 00 01 00"), Socks4Grant}}, "connect"},
      {"Socks4OtherReplyBytesIgnored", 1, false, false, "127.0.0.1",
       {{Hex("04 01 12 34 7f 00 00 01 00"), Hex("ff 5a 01 02 03 04 05 06")}}, "connect"},
      {"Socks4Refused91", 1, false, false, "127.0.0.1",
       {{Hex("04 01 12 34 7f 00 00 01 00"), Hex("00 5b 00 00 00 00 00 00")}},
       "error3:SOCKS4 server cannot connect to remote server|connecterror"},
      {"Socks5NoAuthIPv4", 2, false, false, "127.0.0.1",
       {{Hex("05 01 00"), Hex("05 00")}, {Socks5ConnectIPv4, Socks5Grant}}, "connect"},
      {"Socks5NoAuthName", 2, false, true, "icq.example",
       {{Hex("05 01 00"), Hex("05 00")}, {Hex("05 01 00 03 0b") + "icq.example" + Hex("12 34"), Socks5Grant}},
       "connect"},
      {"Socks5UserPassword", 2, true, false, "127.0.0.1",
       {{Hex("05 01 02"), Hex("05 02")}, {Socks5AuthAlice, Hex("01 00")}, {Socks5ConnectIPv4, Socks5Grant}},
       "connect"},
      {"Socks5Method255", 2, false, false, "127.0.0.1", {{Hex("05 01 00"), Hex("05 ff")}},
       "error3:Auth methods are not supported by SOCKS5 server|connecterror"},
      {"Socks5Method0WhileAuthSet", 2, true, false, "127.0.0.1",
       {{Hex("05 01 02"), Hex("05 00")}, {Socks5ConnectIPv4, Socks5Grant}}, "connect"},
      {"Socks5Method2WhileAuthOff", 2, false, false, "127.0.0.1",
       {{Hex("05 01 00"), Hex("05 02")}, {Socks5AuthAlice, Hex("01 00")}, {Socks5ConnectIPv4, Socks5Grant}},
       "connect"},
      {"Socks5Method1TakenAs0", 2, false, false, "127.0.0.1",
       {{Hex("05 01 00"), Hex("05 01")}, {Socks5ConnectIPv4, Socks5Grant}}, "connect"},
      {"Socks5AuthAnswer11", 2, true, false, "127.0.0.1",
       {{Hex("05 01 02"), Hex("05 02")}, {Socks5AuthAlice, Hex("01 01")}},
       "error3:SOCKS5 server cannot authenticate us|connecterror"},
      {"Socks5ConnectAnswer5", 2, false, false, "127.0.0.1",
       {{Hex("05 01 00"), Hex("05 00")}, {Socks5ConnectIPv4, Hex("05 05 00 01 00 00 00 00 00 00")}},
       "error3:SOCKS5 server cannot connect to remote server|connecterror"},
      {"Socks5ConnectAnswerWrongVersion", 2, false, false, "127.0.0.1",
       {{Hex("05 01 00"), Hex("05 00")}, {Socks5ConnectIPv4, Hex("04 00 00 01 00 00 00 00 00 00")}},
       "error3:SOCKS5 server cannot connect to remote server|connecterror"},
  };
}

// Whole sends each reply in one piece, and Bytewise sends it a byte at a time. Merged appends the
// destination's first bytes, HELLO, to the last reply so that both arrive together.
enum class Feed { Whole, Bytewise, Merged };

// Sets everything except auth, resolution and host, which each case sets. User and password are
// always filled in, so the cases with auth off show that they are not sent.
void Configure(icq::TProxySock& Sock, const ScriptedPeer& Proxy, std::uint8_t Type) {
  Sock.ProxyType = Type;
  Sock.ProxyHost = "127.0.0.1";
  Sock.ProxyPort = Proxy.Port();
  Sock.ProxyUser = "alice";
  Sock.ProxyPassword = "secret";
  Sock.Port = DestPort;
}

// Plays the proxy: for each step it waits for the request, compares it, and answers. Then it
// checks the outcome and, after a grant, data in both directions.
void RunScript(const ScriptCase& Case, Feed How) {
  ScriptedPeer proxy;
  icq::TMySock sock;
  ProxyEvents events;
  events.Attach(sock);
  Configure(sock, proxy, Case.ProxyType);
  sock.ProxyAuth = Case.Auth;
  sock.ProxyResolve = Case.Resolve;
  sock.Host = Case.Host;
  sock.Connect();
  ASSERT_TRUE(proxy.WaitAccepted());

  // expected is the running total of request bytes, so each step checks only its own tail of
  // Received. In Socks5UserPassword, for example, it grows 3, 17, 27 (3 + 14 + 10).
  std::size_t expected = 0;
  for (std::size_t i = 0; i < Case.Steps.size(); ++i) {
    const Exchange& step = Case.Steps[i];
    expected += step.Expect.size();
    ASSERT_TRUE(proxy.WaitReceived(expected)) << "step " << i << " got " << ToHex(proxy.Received());
    EXPECT_EQ(ToHex(proxy.Received().substr(expected - step.Expect.size())), ToHex(step.Expect)) << "step " << i;
    // No event may fire before the last reply, so the negotiation stays invisible to the socket's
    // user.
    EXPECT_EQ(events.Log, "") << "step " << i;
    std::string reply = step.Reply;
    if (How == Feed::Merged && i + 1 == Case.Steps.size()) reply += "HELLO";
    if (How == Feed::Bytewise) {
      ASSERT_TRUE(proxytest::SendBytewise(proxy, reply, sock.ClientSocket->SocketHandle));
    } else {
      proxy.Send(reply);
    }
  }

  const bool granted = Case.Outcome == "connect";
  if (!granted) {
    // A refusal drops the rest of its chunk; the connection is left for the proxy to close.
    ASSERT_TRUE(WaitUntil([&] { return events.ConnectErrors > 0; }));
    // Lets events queued behind the connect error run, so the log check would see anything that
    // followed it, such as HELLO in the Merged feed.
    icqtest::ProcessPendingEvents();
    EXPECT_EQ(events.Log, Case.Outcome);
    // After a refusal, the socket is still connected to the proxy.
    EXPECT_TRUE(sock.Connected());
    // Only SOCKS4 refusals check that ProxyType was cleared.
    if (Case.ProxyType == 1) {
      EXPECT_EQ(sock.ProxyType, 0);
    }
    proxy.Close();
    ASSERT_TRUE(WaitUntil([&] { return events.Disconnects > 0; }));
    EXPECT_EQ(events.Log, Case.Outcome + "|disconnect");
    // An empty Logged shows that the negotiation's requests never reached the data log.
    EXPECT_EQ(events.Logged, "");
    return;
  }

  ASSERT_TRUE(WaitUntil([&] { return events.Connects > 0; }));
  EXPECT_EQ(sock.ProxyType, 0);
  // Nothing may stay in the negotiation buffer after a grant, even in the Merged feed, where HELLO
  // came in the same chunk as the grant and must surface as received data.
  EXPECT_EQ(sock.Negotiation().Collected(), 0);
  // In the Merged feed, HELLO already arrived with the last reply.
  if (How != Feed::Merged) proxy.Send("HELLO");
  ASSERT_TRUE(WaitUntil([&] { return events.Received.size() >= 5; }));
  EXPECT_EQ(events.Log, "connect|receive:HELLO");

  // The negotiation's requests were not logged; data sent now is, and reaches the proxy.
  sock.Send("ping", 4);
  // ping must follow the negotiation bytes, starting at offset expected.
  ASSERT_TRUE(proxy.WaitReceived(expected + 4));
  EXPECT_EQ(proxy.Received().substr(expected), "ping");
  EXPECT_EQ(events.Logged, "ping");
}

class ScriptedSocks : public ::testing::TestWithParam<ScriptCase> {};

// Every case runs under all three feeds, so a parser that assumes one whole reply per read fails
// the bytewise or merged variant.
TEST_P(ScriptedSocks, RepliesWhole) { RunScript(GetParam(), Feed::Whole); }
TEST_P(ScriptedSocks, RepliesOneByteAtATime) { RunScript(GetParam(), Feed::Bytewise); }
TEST_P(ScriptedSocks, LastReplyMergedWithFirstBytes) { RunScript(GetParam(), Feed::Merged); }

INSTANTIATE_TEST_SUITE_P(Table, ScriptedSocks, ::testing::ValuesIn(Cases()),
                         [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace
