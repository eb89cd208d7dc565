// A client with a direct-connection manager: what login completion announces of it, and
// how an online contact is recorded and connected.
#include "tests/client/SignedOnFixture.h"

#include "direct/ICQDirect.h"
#include "icqworks/DirectPackets.h"
#include "icqworks/LoggedInRequests.h"
#include "tests/support/Hex.h"
#include "tests/support/ScriptedPeer.h"

#include <gtest/gtest.h>

namespace clienttest {
namespace {

// Each test starts from a client that holds a direct-connection manager and is signed on at
// Second. Taken holds how much Second had received once sign-on finished.
class DirectClientTest : public ClientTest {
 protected:
  void SetUp() override {
    // The manager is installed before the login runs, so login completion can hand it the UIN and
    // cookie and start it listening, which the first test checks.
    Client->SetDirectManager(std::make_unique<icq::TDirectManager>());
    ReachSecondServer(Second);
    // The 09/03 reply is what completes the sign-on here and raises the signed-on event awaited
    // next.
    Second.Send(Snac(0x0009, 0x0003));
    ASSERT_TRUE(Events.WaitFor("signed-on"));
    // Waiting for six frames lets the sign-on burst, including the status announcement, reach
    // Second before any test inspects it.
    ASSERT_TRUE(WaitFrames(Second, 6));
    Taken = Second.Received().size();
  }

  /// An online notification carrying the contact's direct-connection data: 127.0.0.1,
  /// Port, connection kind 4, cookie 0x12345678 (read little-endian).
  std::string OnlineAt(std::string_view UIN, std::uint16_t Port) {
    // The cookie bytes 78 56 34 12 must come back as 0x12345678 in the peer record, so they are
    // read little-endian. The port is written big-endian through Be16.
    const std::string info = Tlv(0x000C, Bytes("7F 00 00 01 00 00") + Be16(Port) + Bytes("04 00 08") +
                                             Bytes("78 56 34 12") + std::string(22, '\0'));
    return Snac(0x0003, 0x000B, Str8(UIN) + Bytes("00 00 00 03") + info + Tlv(0x000A, Bytes("7F 00 00 01")) +
                                    Tlv(0x0006, Bytes("00 00 00 00")));
  }

  icqtest::ScriptedPeer Second;
  std::size_t Taken = 0;
};

// The manager's cookie is the client's cookie byte-swapped. The status frame must carry the
// listening port that login completion chose.
TEST_F(DirectClientTest, LoginCompletionGivesTheManagerItsDataAndAnnouncesThem) {
  icq::TDirectManager& manager = *Client->DirectManager;
  EXPECT_EQ(manager.UIN, Client->UIN);
  EXPECT_TRUE(manager.Listening());
  EXPECT_NE(manager.ListenPort, 0);
  EXPECT_EQ(manager.DirectCookie, icq::Swap32(Client->DirectCookie));
  std::string status;
  for (const std::string& frame : SplitFrames(Second.Received())) {
    // If several 01/1E frames were sent, the last one is kept.
    if (Kind(frame) == "01/1E") status = frame;
  }
  ASSERT_FALSE(status.empty());
  icq::TPacketBuffer expected;
  // The sequence is copied from the real frame so that the rebuilt packet is built with the same
  // number.
  std::uint16_t seq = SeqOf(status);
  icq::BuildSetStatus(expected, Client->Status, icq::LocalAddress(), manager.ListenPort, Client->DirectCookie, 0, seq);
  // Only the bytes after the six-byte frame header are compared.
  EXPECT_EQ(HexOf(status.substr(6)), HexOf(std::string(reinterpret_cast<const char*>(expected.Data) + 6, expected.Len - 6)));
}

TEST_F(DirectClientTest, AnOnlineContactIsRecordedAndConnectedUnlessNoDirectConnect) {
  icqtest::ScriptedPeer contact;
  Second.Send(OnlineAt("999999", contact.Port()));
  // 50 bytes are a two-byte length prefix plus the 48-byte opening packet compared below.
  ASSERT_TRUE(contact.WaitReceived(50));
  icq::TDirectPeer record;
  ASSERT_TRUE(Client->DirectManager->FindPeer(999999, record));
  EXPECT_EQ(record.Cookie, 0x12345678u);
  EXPECT_EQ(record.Port, contact.Port());
  EXPECT_EQ(record.ExternalIP, icqtest::Address(127, 0, 0, 1));
  icq::TPacketBuffer opening;
  icq::BuildDirectInit(opening, 0x12345678, 999999, false, record.InternalIP, record.ExternalIP, contact.Port(),
                       Client->UIN);
  // substr(2) drops the length prefix, leaving the 48 bytes that BuildDirectInit is expected to
  // start with.
  EXPECT_EQ(HexOf(contact.Received().substr(2)), HexOf(std::string(reinterpret_cast<const char*>(opening.Data), 48)));

  // With NoDirectConnect set, the next contact is still recorded but gets no connection, so only
  // the 999999 connection remains.
  Client->NoDirectConnect = true;
  Second.Send(OnlineAt("888888", contact.Port()) + Snac(0x0001, 0x0013));
  ASSERT_TRUE(icqtest::WaitUntil([&] { return Client->DirectManager->FindPeer(888888, record); }));
  EXPECT_EQ(Client->DirectManager->Connections().size(), 1u);
}

TEST_F(DirectClientTest, OfTwoListeningClientsTheLowerNumberOpens) {
  // 123456 signed on: a contact with a lower number is left to open the connection.
  Second.Send(OnlineAt("1000", 4000) + Snac(0x0001, 0x0013));
  // Contact 1000 is recorded, but no connection is opened to port 4000 because its number is below
  // the client's 123456.
  icq::TDirectPeer record;
  ASSERT_TRUE(icqtest::WaitUntil([&] { return Client->DirectManager->FindPeer(1000, record); }));
  EXPECT_TRUE(Client->DirectManager->Connections().empty());
}

}  // namespace
}  // namespace clienttest
