// The sliding-window counter: old events expire, keys without events are dropped.
#include "tools/server/RateLimiter.h"

namespace icq::server {

void TRateLimiter::Forget(TClock::time_point Now) {
  for (auto it = Events.begin(); it != Events.end();) {
    auto& times = it->second;
    while (!times.empty() && Now - times.front() >= Window) times.pop_front();
    it = times.empty() ? Events.erase(it) : std::next(it);
  }
}

bool TRateLimiter::Allow(const std::string& Key, TClock::time_point Now) {
  Forget(Now);
  auto& times = Events[Key];
  if (times.size() >= Limit) return false;
  times.push_back(Now);
  return true;
}

}  // namespace icq::server
