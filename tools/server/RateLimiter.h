// A sliding-window counter per key: how many times something happened lately.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <string>

namespace icq::server {

/// Allows at most Limit events per key within Window.
class TRateLimiter {
 public:
  using TClock = std::chrono::steady_clock;

  TRateLimiter(std::size_t Limit, TClock::duration Window) : Limit(Limit), Window(Window) {}
  /// Records an event for Key at Now when it stays within the limit, and says whether it
  /// did. A refused event is not recorded.
  bool Allow(const std::string& Key, TClock::time_point Now = TClock::now());

 private:
  void Forget(TClock::time_point Now);

  std::size_t Limit;
  TClock::duration Window;
  std::map<std::string, std::deque<TClock::time_point>> Events;
};

}  // namespace icq::server
