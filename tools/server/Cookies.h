// Authorization cookies handed out by the login service and redeemed by the logged-in one.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace icq::server {

/// Random cookies, each good once and only for Lifetime.
class TCookieJar {
 public:
  using TClock = std::chrono::steady_clock;
  static constexpr std::size_t CookieSize = 256;

  explicit TCookieJar(TClock::duration Lifetime = std::chrono::seconds(60)) : Lifetime(Lifetime) {}
  /// A new cookie for UIN.
  std::string Issue(std::uint32_t UIN, TClock::time_point Now = TClock::now());
  /// The account of a cookie still valid at Now; the cookie is used up either way.
  std::optional<std::uint32_t> Redeem(const std::string& Cookie, TClock::time_point Now = TClock::now());
  std::size_t Size() const { return Cookies.size(); }

 private:
  struct TEntry {
    std::uint32_t UIN;
    TClock::time_point Expires;
  };
  void Forget(TClock::time_point Now);

  TClock::duration Lifetime;
  std::map<std::string, TEntry> Cookies;
};

}  // namespace icq::server
