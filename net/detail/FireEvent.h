// Raising an event safely: the handler may replace the event or destroy its owner.
#pragma once

#include "net/LifeGuard.h"

#include <utility>

namespace icq::detail {

/// Calls the event through a copy of it, when it is set, so that a handler that clears
/// the event or destroys the object holding it does not pull the running handler away.
template <typename Event, typename... Args>
void FireEvent(const Event& E, Args&&... Arguments) {
  if (!E) return;
  const Event Handler = E;
  Handler(std::forward<Args>(Arguments)...);
}

/// The same, and says whether the owner of Guard survived the handler (true when the
/// event is not set). Code after a false result must not touch the owner.
template <typename Event, typename... Args>
[[nodiscard]] bool Fire(const TLifeGuard& Guard, const Event& E, Args&&... Arguments) {
  if (!E) return true;
  const auto Watch = Guard.Watch();
  const Event Handler = E;
  Handler(std::forward<Args>(Arguments)...);
  return Watch.Alive();
}

}  // namespace icq::detail
