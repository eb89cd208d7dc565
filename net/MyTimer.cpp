// The periodic timer.
#include "net/MyTimer.h"
#include "net/detail/FireEvent.h"
#include "net/detail/Runtime.h"

namespace icq {
namespace {
// UpdateTimer kills and re-arms this one id, so each change replaces the running period rather
// than adding a second one.
constexpr std::uint32_t TimerId = 1;
}

TMyTimer::TMyTimer() {
  WindowHandle = CreateNotifyWindow([this](TWindowMessage& Message) { HandleMessage(Message); });
}

TMyTimer::~TMyTimer() {
  // Goes through UpdateTimer, so the timer is killed before the sink that receives its ticks is
  // destroyed.
  SetEnabled(false);
  DestroyNotifyWindow(WindowHandle);
}

void TMyTimer::SetInterval(std::uint32_t Milliseconds) {
  if (Milliseconds == Interval) return;
  Interval = Milliseconds;
  UpdateTimer();
}

void TMyTimer::SetEnabled(bool Value) {
  if (Value == Enabled) return;
  Enabled = Value;
  UpdateTimer();
}

void TMyTimer::SetOnTimer(TNotifyEvent Handler) {
  OnTimer = std::move(Handler);
  UpdateTimer();
}

void TMyTimer::Tick() { detail::FireEvent(OnTimer, this); }

void TMyTimer::UpdateTimer() {
  // Killing first is what restarts the period on every change. The timer is armed again only when
  // all three conditions hold: SetInterval(0), SetEnabled(false) or an empty handler each leave
  // nothing armed.
  KillTimer(WindowHandle, TimerId);
  if (Interval != 0 && Enabled && OnTimer) SetTimer(WindowHandle, TimerId, Interval);
}

void TMyTimer::HandleMessage(TWindowMessage& Message) {
  if (Message.Msg != WM_TIMER) {
    Message.Result = DefWindowProc(WindowHandle, Message.Msg, Message.WParam, Message.LParam);
    return;
  }
  // Exceptions from the handler are swallowed here so they never leave the event loop's dispatch.
  try {
    Tick();
  } catch (...) {
    // A failing tick is dropped; the timer goes on.
  }
}

}  // namespace icq
