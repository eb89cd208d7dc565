// The keep-alives of a logged-in session: empty channel-5 frames every interval, only
// while the session lasts, none when switched off.
#include "tests/client/ClientFixture.h"
#include "tests/support/EventLoop.h"

#include "net/MyTimer.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace clienttest {
namespace {

/// Longer than the one-second interval of the tests: the wait that shows a keep-alive
/// would have gone out by then.
constexpr std::uint32_t PastOneInterval = 1500;

std::size_t KeepAlives(const std::vector<std::string>& Frames) {
  return static_cast<std::size_t>(std::count_if(Frames.begin(), Frames.end(),
                                                [](const std::string& F) { return Kind(F) == "ch5"; }));
}

class KeepAliveTest : public ClientTest {
 protected:
  /// Runs Action once, After milliseconds from now, on the event loop.
  void Later(std::uint32_t After, std::function<void()> Action) {
    Delay.SetEnabled(false);
    Delay.SetInterval(After);
    Delay.SetOnTimer([Action = std::move(Action)](icq::TMyTimer* T) {
      T->SetEnabled(false);
      Action();
    });
    Delay.SetEnabled(true);
  }

  /// Completes the login on Second (after Delay milliseconds when not 0).
  void SignOn(std::uint32_t After = 0) {
    ReachSecondServer(Second);
    if (After == 0)
      Second.Send(Snac(0x0009, 0x0003));
    else
      Later(After, [this] { Second.Send(Snac(0x0009, 0x0003)); });
    ASSERT_TRUE(Events.WaitFor("signed-on"));
  }

  std::vector<std::string> SecondFrames() { return SplitFrames(Second.Received()); }

  /// Runs the loop until Second has received Count keep-alives.
  bool WaitKeepAlives(std::size_t Count) {
    return icqtest::WaitUntil([&] { return KeepAlives(SecondFrames()) >= Count; });
  }

  /// Logs in again (to the login server, which greets only after more than an interval)
  /// and checks that the old session sent nothing more: the only frame on the new
  /// connection is the login request, and no keep-alive was logged since.
  void ExpectNoneOnTheNextLogin() {
    const std::size_t logged = Events.LoggedOut.size();
    Client->Login();
    ASSERT_TRUE(Server.WaitAccepted(2));
    Later(PastOneInterval, [this] { Server.Send(Greeting()); });
    ASSERT_TRUE(WaitFrames(Server, 1));
    const auto frames = SplitFrames(Server.Received());
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(Kind(frames[0]), "ch1");
    EXPECT_EQ(KeepAlives({Events.LoggedOut.begin() + static_cast<std::ptrdiff_t>(logged), Events.LoggedOut.end()}), 0u);
  }

  icqtest::ScriptedPeer Second;
  icq::TMyTimer Delay;
};

TEST_F(KeepAliveTest, SignedOnSessionSendsEmptyChannel5FramesInSequence) {
  Client->KeepAliveInterval = 1;
  // The login is held longer than one interval before it completes: nothing is kept
  // alive before.
  SignOn(PastOneInterval);
  ASSERT_TRUE(WaitFrames(Second, 6));
  const std::size_t signOnFrames = SecondFrames().size();
  EXPECT_EQ(KeepAlives(SecondFrames()), 0u);

  ASSERT_TRUE(WaitKeepAlives(2));
  const auto frames = SecondFrames();
  ASSERT_EQ(frames.size(), signOnFrames + 2);
  const std::uint16_t last = SeqOf(frames[signOnFrames - 1]);
  EXPECT_EQ(HexOf(frames[signOnFrames]), HexOf(Flap(5, static_cast<std::uint16_t>(last + 1), "")));
  EXPECT_EQ(HexOf(frames[signOnFrames + 1]), HexOf(Flap(5, static_cast<std::uint16_t>(last + 2), "")));
  EXPECT_TRUE(Client->LoggedIn);
}

TEST_F(KeepAliveTest, NoneAfterTheServerEndsTheSession) {
  Client->KeepAliveInterval = 1;
  SignOn();
  ASSERT_TRUE(WaitKeepAlives(1));
  Second.Close();
  ASSERT_TRUE(Events.WaitFor("lost"));
  ExpectNoneOnTheNextLogin();
}

TEST_F(KeepAliveTest, NoneAfterANewLoginLeavesTheSession) {
  Client->KeepAliveInterval = 1;
  SignOn();
  ASSERT_TRUE(WaitKeepAlives(1));
  ExpectNoneOnTheNextLogin();
  EXPECT_TRUE(Second.PeerClosed());
}

TEST_F(KeepAliveTest, ZeroIntervalSendsNone) {
  Client->KeepAliveInterval = 0;
  SignOn();
  ASSERT_TRUE(WaitFrames(Second, 6));
  // A command answered by a known frame, sent after more than a second of quiet.
  Later(PastOneInterval, [this] { Second.Send(Snac(0x0001, 0x0003)); });
  ASSERT_TRUE(icqtest::WaitUntil([&] {
    const auto frames = SecondFrames();
    return !frames.empty() && Kind(frames.back()) == "01/17" && CompleteFrames(frames.back()) == 1;
  }));
  EXPECT_EQ(KeepAlives(SecondFrames()), 0u);
}

TEST_F(KeepAliveTest, ClientMayBeDestroyedWhileSendingOne) {
  Client->KeepAliveInterval = 1;
  SignOn();
  Client->OnPacketLog = [this](icq::TICQClient*, const std::uint8_t* Buffer, std::uint32_t Len, bool Incoming) {
    if (!Incoming && Len >= 2 && Buffer[1] == 5) Client.reset();
  };
  ASSERT_TRUE(icqtest::WaitUntil([&] { return Client == nullptr; }));
}

}  // namespace
}  // namespace clienttest
