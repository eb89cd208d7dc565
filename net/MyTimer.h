// A periodic timer that ticks on the event loop.
#pragma once

#include "net/NotifyTypes.h"

#include <cstdint>
#include <functional>

namespace icq {

/// Ticks every `Interval` milliseconds while `Interval` is not 0, `Enabled` is true and
/// `OnTimer` is set. Change those through the setters: each change that takes effect
/// restarts the period from that moment (the first tick comes one full interval later).
/// Setting the fields directly changes nothing until the next `UpdateTimer`.
///
/// `OnTimer` may change the timer's settings, and an exception it throws is dropped
/// (the timer goes on ticking). The timer may be destroyed from inside `OnTimer`.
class TMyTimer {
 public:
  using TNotifyEvent = std::function<void(TMyTimer* Sender)>;

  /// Interval 1000, enabled, no handler: it does not tick until a handler is set.
  TMyTimer();
  /// Stops the timer.
  virtual ~TMyTimer();
  TMyTimer(const TMyTimer&) = delete;
  TMyTimer& operator=(const TMyTimer&) = delete;

  /// Period in milliseconds.
  std::uint32_t Interval = 1000;
  TWindowHandle WindowHandle = NoWindow;
  TNotifyEvent OnTimer;
  /// The owner wants the timer running.
  bool Enabled = true;

  /// When different from `Interval`: stores it and restarts the period (0 stops ticking).
  void SetInterval(std::uint32_t Milliseconds);
  /// When different from `Enabled`: stores it and starts or stops ticking.
  void SetEnabled(bool Value);
  /// Stores the handler (it may be empty: ticking stops) and restarts the period, always.
  void SetOnTimer(TNotifyEvent Handler);

  /// One tick: fires `OnTimer` when set.
  virtual void Tick();
  /// Stops the running period and starts a new one if the timer should tick.
  void UpdateTimer();

 private:
  void HandleMessage(TWindowMessage& Message);
};

}  // namespace icq
