// The connection time-out: what it reports, and that nothing is armed without one.
#include "tests/client/ClientFixture.h"

#include "tests/support/EventLoop.h"

#include <gtest/gtest.h>

#include <chrono>

namespace clienttest {
namespace {

using Lines = std::vector<std::string>;

class TimeOut : public ClientTest {};

TEST_F(TimeOut, SilentServerTimesOutOnceWithKind5ThenTheLoss) {
  Client->TimeOut = 1;
  const auto start = std::chrono::steady_clock::now();
  StartRegistration();
  ASSERT_TRUE(Server.WaitPeerClosed(std::chrono::seconds(3)));
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(900));
  icqtest::ProcessPendingEvents();
  EXPECT_EQ(Events.Lines, (Lines{"error 5 Connection timed out", "lost"}));
  EXPECT_EQ(Client->LastError, "Connection timed out");
  EXPECT_FALSE(Client->Timer->Enabled);
  EXPECT_FALSE(Client->Socket->Connected());
}

TEST_F(TimeOut, ZeroArmsNothing) {
  Client->RegisterUIN("abc");
  EXPECT_EQ(Client->Timer->Interval, 0u);
  Client->TimeOut = 7;
  Client->Login();
  EXPECT_EQ(Client->Timer->Interval, 7000u);
  EXPECT_TRUE(Client->Timer->Enabled);
}

}  // namespace
}  // namespace clienttest
