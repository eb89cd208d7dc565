// The logged-in server's commands: the sign-on answers, the login completion with its
// lists, the contact-offline notification, and the commands that are not routed.
#include "tests/client/ClientFixture.h"

#include "tests/support/EventLoop.h"

#include <gtest/gtest.h>

namespace clienttest {
namespace {

using Lines = std::vector<std::string>;
using icqtest::ScriptedPeer;
using icqtest::WaitUntil;

// Fixture for the second, logged-in server; Taken is a byte offset into what Second has received,
// and only bytes past it count as new frames.
class SignOn : public ClientTest {
 protected:
  /// Reaches the second server; its cookie request is the frame with Seq 0x1002.
  void SetUp() override {
    ReachSecondServer(Second);
    // Starts counting after everything the setup produced, so the tests see only frames that their
    // own commands cause.
    Taken = Second.Received().size();
  }

  /// Frames the second server received since the last call.
  std::vector<std::string> Fresh() {
    const std::string& all = Second.Received();
    std::vector<std::string> frames = SplitFrames(std::string_view(all).substr(Taken));
    // Moving Taken to the full size makes the next call start after everything received so far.
    Taken = all.size();
    return frames;
  }
  /// Sends Bytes and waits until Count more frames have arrived in all.
  std::vector<std::string> Exchange(const std::string& Bytes, std::size_t Count) {
    // The wait is relative: if one complete frame is already waiting past Taken and Count is 2, it
    // waits for three.
    const std::size_t before = CompleteFrames(std::string_view(Second.Received()).substr(Taken));
    Second.Send(Bytes);
    // EXPECT rather than ASSERT: on a time-out the frames that did arrive are still returned, so
    // the caller's size and kind checks report what went wrong.
    EXPECT_TRUE(WaitUntil([&] {
      return CompleteFrames(std::string_view(Second.Received()).substr(Taken)) >= before + Count;
    }));
    return Fresh();
  }
  // Turns frames into their kind strings such as "01/17", so that a whole reply sequence can be
  // compared in one check.
  static Lines Kinds(const std::vector<std::string>& Frames) {
    Lines k;
    for (const auto& f : Frames) k.push_back(Kind(f));
    return k;
  }
  // Frame i must carry First + i, so with First 0x1003 the third frame must be 0x1005; a gap or
  // reordering fails at that index.
  static void ExpectConsecutive(const std::vector<std::string>& Frames, std::uint16_t First) {
    for (std::size_t i = 0; i < Frames.size(); ++i) EXPECT_EQ(SeqOf(Frames[i]), First + i) << "frame " << i;
  }

  ScriptedPeer Second;
  std::size_t Taken = 0;
};

// One 01/03 is answered by a single 01/17 of 56 bytes whose sequence number follows the cookie
// request's 0x1002.
TEST_F(SignOn, ServerFamiliesAreAnsweredWithTheFamilyVersions) {
  const auto frames = Exchange(Snac(0x0001, 0x0003, Bytes("00 01 00 02")), 1);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(Kind(frames[0]), "01/17");
  EXPECT_EQ(frames[0].size(), 56u);
  EXPECT_EQ(SeqOf(frames[0]), 0x1003);
}

TEST_F(SignOn, TheFirstOfServerVersionsAndMessageOfTheDayAsksForTheRatesOncePerConnection) {
  // Servers send the versions alone, the message of the day alone, or both in either order.
  // The server families that follow are answered with the family versions: once that
  // answer is in, a second rate request would have come before it. Each case is a new
  // login, so the request is owed again on each new connection.
  const std::string versions = Snac(0x0001, 0x0018, Bytes("00 01 00 03 00 13 00 02"));
  const std::string motd = Snac(0x0001, 0x0013, Bytes("00 05"));
  const std::vector<std::string> orders = {versions, motd, versions + motd, motd + versions,
                                           versions + versions + motd + motd};
  for (std::size_t i = 0; i < orders.size(); ++i) {
    SCOPED_TRACE(i);
    // After the first case, each case logs in again through both servers; the servers have
    // accepted one connection per earlier case, hence i + 1.
    if (i > 0) {
      Client->Login();
      ASSERT_TRUE(Server.WaitAccepted(i + 1));
      Server.Send(Greeting());
      ASSERT_TRUE(WaitFrames(Server, 1));
      Server.Send(LoginReply(Tlv(1, "123456") + Tlv(5, "127.0.0.1:" + std::to_string(Second.Port())) +
                             Tlv(6, "COOKIE")));
      ASSERT_TRUE(Second.WaitAccepted(i + 1));
      Second.Send(Greeting());
      ASSERT_TRUE(WaitFrames(Second, 1));
      // Skips the frames that the new login sent, so that Exchange sees only the answer to this
      // case.
      Taken = Second.Received().size();
    }
    // Each order ends with 01/03, so exactly one rate request, then the family versions, proves
    // that one rate request is sent per connection, even when versions and message of the day each
    // arrive twice.
    const auto frames = Exchange(orders[i] + Snac(0x0001, 0x0003, Bytes("00 01")), 2);
    ASSERT_EQ(Kinds(frames), (Lines{"01/06", "01/17"}));
    // The whole rate request after the 6-byte FLAP header must match these bytes.
    EXPECT_EQ(HexOf(frames[0].substr(6)), HexOf(Bytes("00 01 00 06 00 00 00 00 00 00")));
  }
}

TEST_F(SignOn, RateInformationIsAnsweredWithSevenRequestsInOrder) {
  // Twenty arbitrary data bytes are enough; the seven replies go out with consecutive sequence
  // numbers from 0x1003.
  const auto frames = Exchange(Snac(0x0001, 0x0007, std::string(20, '\x01')), 7);
  EXPECT_EQ(Kinds(frames), (Lines{"01/08", "04/02", "01/0E", "02/02", "03/02", "04/04", "09/02"}));
  ExpectConsecutive(frames, 0x1003);
}

TEST_F(SignOn, CompletionAnnouncesContactsListStatusAndSignsOn) {
  Client->ContactList = {"111", "2222"};
  Client->InvisibleList = {"33"};
  Client->InfoRequests = {"1=2"};
  Client->ShortInfoRequests = {"3=4"};
  Client->TimeOut = 30;
  // A running timer with a set interval lets the callback check that sign-on stops it.
  Client->Timer->SetInterval(30000);
  std::size_t framesAtSignOn = 0;
  // Checks the state at the moment OnSignedOn fires: already logged in, timer stopped, and both
  // pending request lists emptied.
  Client->OnSignedOn = [&](icq::TICQClient* Sender) {
    EXPECT_EQ(Sender, Client.get());
    EXPECT_TRUE(Client->LoggedIn);
    EXPECT_FALSE(Client->Timer->Enabled);
    EXPECT_TRUE(Client->InfoRequests.empty());
    EXPECT_TRUE(Client->ShortInfoRequests.empty());
    framesAtSignOn = Events.LoggedOut.size();
    Events.Lines.push_back("signed-on");
  };
  const std::size_t before = Events.LoggedOut.size();
  const auto frames = Exchange(Snac(0x0009, 0x0003, Bytes("00 01 00 02 00 A0")), 7);
  ASSERT_TRUE(Events.WaitFor("signed-on"));
  EXPECT_EQ(framesAtSignOn - before, 7u);
  // One 03/04 per contact, then one 09/07 for the invisible list, ahead of 01/1E, 01/02 and 15/02.
  EXPECT_EQ(Kinds(frames), (Lines{"02/04", "03/04", "03/04", "09/07", "01/1E", "01/02", "15/02"}));
  ExpectConsecutive(frames, 0x1003);
  ASSERT_EQ(frames.size(), 7u);
  // Each list entry is sent as a length byte followed by its digits.
  EXPECT_EQ(HexOf(frames[1].substr(16)), HexOf(Bytes("03 31 31 31")));
  EXPECT_EQ(HexOf(frames[2].substr(16)), HexOf(Bytes("04 32 32 32 32")));
  EXPECT_EQ(HexOf(frames[3].substr(16)), HexOf(Bytes("02 33 33")));
  // Status 0, no direct-connection manager: address, port and cookie are zeros.
  EXPECT_EQ(HexOf(frames[4].substr(16)), HexOf(Bytes("00 06 00 04 00 00 00 00 00 08 00 02 00 00"
                                                     "00 0C 00 25 00 00 00 00 00 00 00 00 04 00 08 00 00 00 00"
                                                     "00 00 00 50 00 00 00 03 00 00 00 00 00 00 00 00 00 00 00 00"
                                                     "00 00")));
  EXPECT_EQ(HexOf(frames[6].substr(16)), HexOf(Bytes("00 01 00 0A 08 00 40 E2 01 00 3C 00 00 00")));
  // The 15/02 sent at sign-on is the only meta request so far, so MetaSeq is 1.
  EXPECT_EQ(Client->MetaSeq, 1);
  // The direct-connection cookie stays below the largest signed 32-bit value.
  EXPECT_LT(Client->DirectCookie, 2147483647u);
  EXPECT_EQ(Events.Lines, Lines{"signed-on"});
}

TEST_F(SignOn, InvisibleStatusSendsTheVisibleList) {
  // With this status the visible list goes out as 09/05 and the invisible list is not sent; the
  // empty contact list sends no 03/04.
  Client->Status = 0x100;
  Client->VisibleList = {"1234", "56789"};
  Client->InvisibleList = {"1"};
  const auto frames = Exchange(Snac(0x0009, 0x0003), 5);
  ASSERT_TRUE(Events.WaitFor("signed-on"));
  EXPECT_EQ(Kinds(frames), (Lines{"02/04", "09/05", "01/1E", "01/02", "15/02"}));
  ASSERT_EQ(frames.size(), 5u);
  // Both visible entries fit in one frame, each with its length byte.
  EXPECT_EQ(HexOf(frames[1].substr(16)), HexOf(Bytes("04 31 32 33 34 05 35 36 37 38 39")));
  // The status set above appears in the first eight data bytes of 01/1E.
  EXPECT_EQ(HexOf(frames[2].substr(16, 8)), HexOf(Bytes("00 06 00 04 00 00 01 00")));
}

TEST_F(SignOn, ListTooLongForOneFrameGoesOutInSeveralFrames) {
  std::vector<std::string> list;
  // 2000 entries of one length byte plus nine digits make 20000 bytes of list data.
  for (int i = 0; i < 2000; ++i) list.push_back(std::to_string(100000000 + i));  // 9 digits each
  Client->InvisibleList = list;
  const auto frames = Exchange(Snac(0x0009, 0x0003), 7);
  ASSERT_TRUE(Events.WaitFor("signed-on"));
  EXPECT_EQ(Kinds(frames), (Lines{"02/04", "09/07", "09/07", "09/07", "01/1E", "01/02", "15/02"}));
  ExpectConsecutive(frames, 0x1003);
  std::string entries;
  std::string expected;
  // The i < frames.size() bound keeps a short reply from indexing past the end; the kinds check
  // above already reports it.
  for (std::size_t i = 1; i <= 3 && i < frames.size(); ++i) {
    EXPECT_LE(frames[i].size(), 8192u);
    entries += frames[i].substr(16);
  }
  for (const std::string& e : list) expected += static_cast<char>(e.size()) + e;
  EXPECT_EQ(entries, expected);
  // Each frame holds at most 8192 bytes: 16 header bytes plus 817 ten-byte entries make 8186,
  // while 818 would make 8196, so the list splits 817, 817 and 366.
  EXPECT_EQ(frames[1].size(), 16u + 817u * 10u);  // as many entries as fit
}

TEST_F(SignOn, EntriesLongerThan255BytesAreLeftOutAndReported) {
  // 256 bytes do not fit in a one-byte length, so that entry must be dropped; "111" and "222"
  // still each get their own 03/04.
  Client->ContactList = {"111", std::string(256, '9'), "222"};
  Client->InvisibleList = {std::string(300, '8'), "44"};
  const auto frames = Exchange(Snac(0x0009, 0x0003), 7);
  ASSERT_TRUE(Events.WaitFor("signed-on"));
  EXPECT_EQ(Kinds(frames), (Lines{"02/04", "03/04", "03/04", "09/07", "01/1E", "01/02", "15/02"}));
  ASSERT_EQ(frames.size(), 7u);
  // With the long entry dropped, the second 03/04 carries "222".
  EXPECT_EQ(HexOf(frames[2].substr(16)), HexOf(Bytes("03 32 32 32")));
  EXPECT_EQ(HexOf(frames[3].substr(16)), HexOf(Bytes("02 34 34")));
  // The contact list error names the entry's 1-based position, while the invisible list error
  // gives a count; neither error stops the sign-on.
  EXPECT_EQ(Events.Lines, (Lines{"error 4 Contact list entry 2 is longer than 255 bytes and was left out",
                                 "error 4 Invisible list: 1 entry longer than 255 bytes left out", "signed-on"}));
  EXPECT_TRUE(Client->LoggedIn);
}

TEST_F(SignOn, ContactOfflineNamesTheContact) {
  // The first notice carries bytes beyond the number and is still reported; the second claims
  // eight digits but has three and is not reported.
  Second.Send(Snac(0x0003, 0x000C, Bytes("08 31 32 33 34 35 36 37 38 00 00 00 02 00 01 00 02 00 00")));
  Second.Send(Snac(0x0003, 0x000C, Bytes("08 31 32 33")));  // the number is cut short
  Second.Send(Snac(0x0003, 0x000C, Bytes("01 39")));
  // Waiting for the last notice guarantees that the earlier two have been handled.
  ASSERT_TRUE(Events.WaitFor("offline 9"));
  EXPECT_EQ(Events.Lines, (Lines{"offline 12345678", "offline 9"}));
}

TEST_F(SignOn, UnlistedAndUnroutedCommandsDoNothing) {
  // Unknown pairs, then the notifications whose handlers are not part of the client yet,
  // then messages and information replies without data, then a channel-2 frame shorter
  // than its SNAC header (read past its end, it would be 01/03).
  std::string burst = Snac(0x0018, 0x0001) + Snac(0x0001, 0x0005) + Snac(0x0017, 0x0002) + Snac(0x0003, 0x000B) +
                      Snac(0x0013, 0x0006) + Snac(0x0013, 0x0019) + Snac(0x0004, 0x0007) + Snac(0x0004, 0x000B) +
                      Snac(0x0015, 0x0003) + Flap(2, 1, Bytes("00 01 00 03"));
  // 01/13 comes last because its 01/06 answer shows that the whole burst before it was read; that
  // must be the only frame and no event may fire.
  const auto frames = Exchange(burst + Snac(0x0001, 0x0013), 1);
  EXPECT_EQ(Kinds(frames), Lines{"01/06"});
  EXPECT_TRUE(Events.Lines.empty());
}

TEST_F(SignOn, RegistrationRefusalIsReportedOnALoggedInConnectionToo) {
  Exchange(Snac(0x0009, 0x0003), 5);
  ASSERT_TRUE(Events.WaitFor("signed-on"));
  // 17/01 is reported as "refused" after sign-on too.
  Second.Send(Snac(0x0017, 0x0001));
  ASSERT_TRUE(Events.WaitFor("refused"));
}

TEST_F(SignOn, ServerClosingALoggedInConnectionReportsTheLossOnce) {
  Exchange(Snac(0x0009, 0x0003), 5);
  ASSERT_TRUE(Events.WaitFor("signed-on"));
  Second.Close();
  ASSERT_TRUE(Events.WaitFor("lost"));
  // Flushes any queued event, so that a second "lost" would show up in the lines.
  icqtest::ProcessPendingEvents();
  EXPECT_EQ(Events.Lines, (Lines{"signed-on", "lost"}));
  EXPECT_FALSE(Client->LoggedIn);
  EXPECT_FALSE(Client->Timer->Enabled);
}

TEST_F(SignOn, CloseFrameWhileLoggedInEndsTheConnectionWithoutError) {
  Exchange(Snac(0x0009, 0x0003), 5);
  ASSERT_TRUE(Events.WaitFor("signed-on"));
  // An empty channel-4 frame makes the client close its side; the only event after sign-on is
  // "lost", with no error line.
  Second.Send(Flap(4, 9, ""));
  ASSERT_TRUE(Second.WaitPeerClosed());
  EXPECT_EQ(Events.Lines, (Lines{"signed-on", "lost"}));
}

}  // namespace
}  // namespace clienttest
