// Bad input and many connections: a malformed frame closes only its own connection, and
// hundreds of idle sockets do not keep the server from serving others.
#include "tests/server/ServerFixture.h"

#include "tests/support/EventLoop.h"

#include <gtest/gtest.h>

namespace servertest {
namespace {

// Each test gets a fresh in-process server; if Start fails, the test stops with the server's
// error.
class BadInput : public ::testing::Test {
 protected:
  void SetUp() override {
    Server = std::make_unique<icq::server::TServer>(InProcessSettings());
    ASSERT_TRUE(Server->Start()) << Server->Error();
  }
  std::unique_ptr<icq::server::TServer> Server;
};

// The client's channel-1 hello, sent before a command on the login port.
const std::string Hello = Flap(1, 1, std::string("\x00\x00\x00\x01", 4));

// One malformed input, with a name so that a failure says which one.
struct TBadCase {
  const char* Name;
  std::string Bytes;
};

TEST_F(BadInput, MalformedFramesCloseOnlyTheirConnection) {
  // A registration whose TLV 1 is thirty zero bytes, one of the two requests the second loop
  // expects to be refused with an error rather than a close.
  const std::string registration = Snac(0x0017, 0x0004, Tlv(1, std::string(30, '\0')));
  const std::vector<TBadCase> cases = {
      {"wrong marker", std::string("\x2B\x01\x00\x01\x00\x00", 6)},
      {"oversize length", std::string("\x2A\x02\x00\x01\x20\x00", 6) + std::string(100, 'x')},
      {"garbage", "GET / HTTP/1.1\r\nHost: x\r\n\r\n"},
      {"unknown channel", Flap(9, 1, "")},
      {"short command", Flap(2, 1, std::string("\x00\x17\x00", 3))},
      {"login without password", Flap(1, 1, std::string("\x00\x00\x00\x01", 4) + Tlv(1, "100000"))},
      {"login with a bad number", Flap(1, 1, std::string("\x00\x00\x00\x01", 4) + Tlv(1, "12x") + Tlv(2, "p"))},
  };
  // A client that has already greeted stays served throughout.
  TRawClient bystander(Server->LoginPort());
  // The bystander connects before the bad inputs and greets only after them, so its answer shows
  // that the closes did not touch other connections.
  ASSERT_TRUE(bystander.Connected());
  for (const auto& bad : cases) {
    TRawClient raw(Server->LoginPort());
    ASSERT_TRUE(raw.Connected()) << bad.Name;
    raw.Send(bad.Bytes);
    // Each bad input must end with the server closing that connection.
    EXPECT_TRUE(raw.WaitClosed()) << bad.Name;
  }
  // An unreadable request in a whole frame is refused, and the connection stays up.
  for (const std::string& bytes : {registration, Snac(0x0017, 0x0004, std::string("\x00\x01\x01\x00", 4))}) {
    TRawClient raw(Server->LoginPort());
    ASSERT_TRUE(raw.Connected());
    raw.Send(Hello + bytes);
    // The server's greeting is 10 bytes (a 6-byte frame header and 4 bytes of data). The refusal
    // is a 6-byte header, a 10-byte SNAC header and a 2-byte code, 28 bytes in all; its family and
    // subtype sit at offset 10 + 6.
    ASSERT_TRUE(raw.WaitBytes(10 + 16 + 2));
    EXPECT_EQ(SnacBody(std::string_view(raw.Received).substr(10)), std::string("\x00\x0E", 2));
    EXPECT_EQ(raw.Received.substr(10 + 6, 4), std::string("\x00\x17\x00\x01", 4));
    // Still served: a key request gets its key.
    raw.Send(Snac(0x0017, 0x0006, Tlv(1, "100000")));
    // The key reply comes after the 28-byte refusal, and its family and subtype start 6 bytes into
    // its frame.
    ASSERT_TRUE(raw.WaitBytes(10 + 16 + 2 + 16 + 2));
    EXPECT_EQ(raw.Received.substr(10 + 16 + 2 + 6, 4), std::string("\x00\x17\x00\x07", 4));
  }
  // Bad frames on the logged-in port too: a command before the cookie, an unknown cookie.
  for (const std::string& bytes : {Snac(0x0001, 0x0017, ""), Flap(1, 1, std::string("\x00\x00\x00\x01", 4) + Tlv(6, "forged"))}) {
    // The logged-in port closes on either input rather than answering with an error.
    TRawClient raw(Server->SessionPort());
    ASSERT_TRUE(raw.Connected());
    raw.Send(bytes);
    EXPECT_TRUE(raw.WaitClosed());
  }
  TTestClient client;
  // A full registration through the test client still succeeds after all the bad input.
  EXPECT_NE(client.RegisterAndWait(Server->LoginPort(), "still here"), 0u);
  bystander.Send(Hello);
  bystander.Send(Snac(0x0017, 0x0004, std::string("\x00\x01\x00\x32", 4) + std::string(40, '\0') +
                                          std::string("\x06\x00pass5\x00", 8) + std::string(2, '\0')));
  // The answer is awaited by size, then searched for 00 17 00 05 anywhere in what arrived.
  EXPECT_TRUE(bystander.WaitBytes(10 + 16 + 54));
  EXPECT_NE(bystander.Received.find(std::string("\x00\x17\x00\x05", 4)), std::string::npos);
}

TEST_F(BadInput, AFrameInPiecesIsReassembled) {
  TRawClient raw(Server->LoginPort());
  ASSERT_TRUE(raw.Connected());
  const std::string request = Hello + Snac(0x0017, 0x0004, std::string("\x00\x01\x00\x32", 4) + std::string(40, '\0') +
                                                                std::string("\x06\x00pass5\x00", 8) + std::string(2, '\0'));
  // Sends one byte at a time and lets the server run between sends, so each read brings only a
  // piece of the frame.
  for (const char byte : request) {
    raw.Send(std::string(1, byte));
    icqtest::ProcessPendingEvents();
  }
  EXPECT_TRUE(raw.WaitBytes(10 + 16 + 54));
}

TEST_F(BadInput, HundredsOfIdleConnectionsDoNotStopRegistrations) {
  // The 300 connections never send anything; the wait makes sure the login side counts all of them
  // before the registration is tried.
  constexpr std::size_t Idle = 300;
  std::vector<std::unique_ptr<TRawClient>> idle;
  for (std::size_t i = 0; i < Idle; ++i) idle.push_back(std::make_unique<TRawClient>(Server->LoginPort()));
  ASSERT_TRUE(icqtest::WaitUntil([&] { return Server->Login().Connections() == Idle; }));
  TTestClient client;
  EXPECT_NE(client.RegisterAndWait(Server->LoginPort(), "flood"), 0u);
  idle.clear();
  // Once the idle sockets close, the count falls back; <= 1 allows for one connection still open.
  EXPECT_TRUE(icqtest::WaitUntil([&] { return Server->Login().Connections() <= 1; }));
}

}  // namespace
}  // namespace servertest
