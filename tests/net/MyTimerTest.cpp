// The timer's restart rules on the event loop. Timings are only ever compared through
// counts of ticks against a second, faster timer, never against fixed sleeps.
#include "net/MyTimer.h"

#include "tests/support/EventLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>

namespace {

using icq::TMyTimer;
using icqtest::WaitUntil;

// A timer that counts its ticks.
struct Counted {
  TMyTimer Timer;
  int Ticks = 0;
  // Held as a field so a case can hand the timer this same handler again; the lambda captures
  // this, so a Counted must not be copied or moved once built.
  TMyTimer::TNotifyEvent Handler = [this](TMyTimer*) { ++Ticks; };
};

// Runs the event loop until Clock has ticked Count more times; Clock ticks every 10 ms
// and calls Each at every tick.
bool RunClock(int Count, const std::function<void()>& Each = {}) {
  TMyTimer Clock;
  int Ticks = 0;
  Clock.SetInterval(10);
  Clock.SetOnTimer([&](TMyTimer*) {
    ++Ticks;
    if (Each) Each();
  });
  // Callers assert on the result, so a clock that never reaches Count fails the test instead of
  // letting it go on.
  return WaitUntil([&] { return Ticks >= Count; });
}

TEST(MyTimer, FreshTimerStartsWhenAHandlerIsSetAndTicksAfterTheDefaultSecond) {
  Counted A;
  EXPECT_EQ(A.Timer.Interval, 1000u);
  EXPECT_TRUE(A.Timer.Enabled);
  // Start is taken just before the handler is set, so the measured wait covers the whole first
  // period.
  const auto Start = std::chrono::steady_clock::now();
  A.Timer.SetOnTimer(A.Handler);
  ASSERT_TRUE(WaitUntil([&] { return A.Ticks == 1; }, std::chrono::seconds(5)));
  // Ten milliseconds of slack under the 1000 ms default, so a tick only slightly early still
  // passes.
  EXPECT_GE(std::chrono::steady_clock::now() - Start, std::chrono::milliseconds(990));
}

TEST(MyTimer, TicksRepeatUntilTheHandlerDisablesIt) {
  Counted A;
  A.Timer.SetInterval(20);
  A.Timer.SetOnTimer(A.Handler);
  ASSERT_TRUE(WaitUntil([&] { return A.Ticks >= 3; }));
  A.Timer.SetOnTimer([&](TMyTimer* Sender) {
    ++A.Ticks;
    // Disabling from inside its own tick: exactly one more tick is expected after the swap.
    Sender->SetEnabled(false);
  });
  const int Before = A.Ticks;
  // Ten clock ticks of 10 ms are about 100 ms, five of A's 20 ms periods, so any tick after the
  // disable would show.
  ASSERT_TRUE(RunClock(10));
  EXPECT_EQ(A.Ticks, Before + 1);
}

TEST(MyTimer, SettersWithTheHeldValueDoNotRestartThePeriod) {
  Counted A;
  A.Timer.SetInterval(100);
  A.Timer.SetOnTimer(A.Handler);
  // Ten times faster than A: were the period restarted, A would never tick.
  TMyTimer Clock;
  Clock.SetInterval(10);
  Clock.SetOnTimer([&](TMyTimer*) {
    A.Timer.SetInterval(100);
    A.Timer.SetEnabled(true);
  });
  // Two ticks need about 200 ms, during which the clock repeats the setters some twenty times.
  EXPECT_TRUE(WaitUntil([&] { return A.Ticks >= 2; }));
}

struct RestartCase {
  const char* Name;
  // Step counts the calls, so OtherInterval can alternate 250 and 251 and make every call a real
  // change.
  void (*Restart)(Counted& A, int Step);
};

class MyTimerRestart : public ::testing::TestWithParam<RestartCase> {};

TEST_P(MyTimerRestart, EachChangeRestartsThePeriod) {
  Counted A;
  A.Timer.SetInterval(250);
  A.Timer.SetOnTimer(A.Handler);
  int Step = 0;
  // Thirty clock ticks are about 300 ms, longer than A's 250 ms period, but a restart every 10 ms
  // keeps A from reaching it.
  ASSERT_TRUE(RunClock(30, [&] { GetParam().Restart(A, Step++); }));
  EXPECT_EQ(A.Ticks, 0);
  // Left alone, it ticks again.
  EXPECT_TRUE(WaitUntil([&] { return A.Ticks >= 1; }));
}

// The last argument names each instance after its case, so a failure reads as SameHandler or
// UpdateTimer rather than an index.
INSTANTIATE_TEST_SUITE_P(
    Changes, MyTimerRestart,
    ::testing::Values(RestartCase{"SameHandler", [](Counted& A, int) { A.Timer.SetOnTimer(A.Handler); }},
                      RestartCase{"OtherInterval",
                                  [](Counted& A, int Step) { A.Timer.SetInterval(Step % 2 ? 250 : 251); }},
                      RestartCase{"DisableEnable",
                                  [](Counted& A, int) {
                                    // Both happen in the same clock tick: switching off and on
                                    // again still counts as a change.
                                    A.Timer.SetEnabled(false);
                                    A.Timer.SetEnabled(true);
                                  }},
                      RestartCase{"UpdateTimer", [](Counted& A, int) { A.Timer.UpdateTimer(); }}),
    [](const auto& Info) { return std::string(Info.param.Name); });

struct StopCase {
  const char* Name;
  void (*Stop)(Counted& A);
  void (*Start)(Counted& A);
};

class MyTimerStop : public ::testing::TestWithParam<StopCase> {};

TEST_P(MyTimerStop, StopsAndStartsAgain) {
  Counted A;
  A.Timer.SetInterval(20);
  A.Timer.SetOnTimer(A.Handler);
  ASSERT_TRUE(WaitUntil([&] { return A.Ticks >= 1; }));
  GetParam().Stop(A);
  const int Stopped = A.Ticks;
  // About 100 ms, five 20 ms periods, with no tick expected.
  ASSERT_TRUE(RunClock(10));
  EXPECT_EQ(A.Ticks, Stopped);
  GetParam().Start(A);
  EXPECT_TRUE(WaitUntil([&] { return A.Ticks >= Stopped + 2; }));
}

INSTANTIATE_TEST_SUITE_P(
    Ways, MyTimerStop,
    ::testing::Values(StopCase{"ZeroInterval",
                               [](Counted& A) {
                                 A.Timer.SetInterval(0);
                                 // A zero interval stops the ticks but leaves Enabled set.
                                 EXPECT_TRUE(A.Timer.Enabled);
                               },
                               [](Counted& A) { A.Timer.SetInterval(20); }},
                      StopCase{"Disabled", [](Counted& A) { A.Timer.SetEnabled(false); },
                               [](Counted& A) { A.Timer.SetEnabled(true); }},
                      StopCase{"EmptyHandler", [](Counted& A) { A.Timer.SetOnTimer(nullptr); },
                               [](Counted& A) { A.Timer.SetOnTimer(A.Handler); }}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(MyTimer, SettingTheFieldsAloneChangesNothingUntilUpdateTimer) {
  Counted A;
  A.Timer.SetInterval(20);
  A.Timer.OnTimer = A.Handler;
  // Five clock ticks, about 50 ms, cover two of the 20 ms periods without a tick.
  ASSERT_TRUE(RunClock(5));
  EXPECT_EQ(A.Ticks, 0);
  A.Timer.UpdateTimer();
  EXPECT_TRUE(WaitUntil([&] { return A.Ticks >= 1; }));
}

TEST(MyTimer, AThrowingHandlerDoesNotStopIt) {
  Counted A;
  A.Timer.SetInterval(20);
  A.Timer.SetOnTimer([&](TMyTimer*) {
    ++A.Ticks;
    throw std::runtime_error("tick failed");
  });
  // Three ticks mean the throw from the first did not end the repeats.
  EXPECT_TRUE(WaitUntil([&] { return A.Ticks >= 3; }));
}

TEST(MyTimer, OverriddenTickReplacesTheEvent) {
  struct Custom : TMyTimer {
    int Own = 0;
    void Tick() override { ++Own; }
  } T;
  int Event = 0;
  T.SetInterval(20);
  T.SetOnTimer([&](TMyTimer*) { ++Event; });
  EXPECT_TRUE(WaitUntil([&] { return T.Own >= 2; }));
  // The handler set through SetOnTimer is not run when Tick is overridden.
  EXPECT_EQ(Event, 0);
}

TEST(MyTimer, MayBeDestroyedOrReplaceItsHandlerInsideATick) {
  auto T = std::make_unique<TMyTimer>();
  int Ticks = 0;
  T->SetInterval(20);
  T->SetOnTimer([&](TMyTimer* Sender) {
    ++Ticks;
    // The first tick replaces the handler from inside itself; the second destroys the timer from
    // inside its own tick.
    Sender->SetOnTimer([&](TMyTimer*) {
      ++Ticks;
      T.reset();
    });
  });
  ASSERT_TRUE(WaitUntil([&] { return !T; }));
  // About 50 ms more, two further periods, to catch a tick from a destroyed timer.
  ASSERT_TRUE(RunClock(5));
  EXPECT_EQ(Ticks, 2);
}

}  // namespace
