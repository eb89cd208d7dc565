// Raising an event safely: the handler may replace the event or destroy its owner.
#pragma once

#include <utility>

namespace icq {

/// Calls the event through a copy of it, when it is set, so that a handler that clears
/// the event or destroys the object holding it does not pull the running handler away.
template <typename Event, typename... Args>
void FireEvent(const Event& E, Args&&... Arguments) {
  if (!E) return;
  const Event Handler = E;
  Handler(std::forward<Args>(Arguments)...);
}

}  // namespace icq
