// Runs the Qt event loop in tests until a condition holds, with a time-out: no fixed sleeps.
#pragma once

#include <chrono>
#include <functional>

namespace icqtest {

/// Processes events until Condition() is true or Timeout has passed; returns Condition().
bool WaitUntil(const std::function<bool()>& Condition,
               std::chrono::milliseconds Timeout = std::chrono::seconds(5));

/// Processes the events that are already pending (and those they post) once.
void ProcessPendingEvents();

}  // namespace icqtest
