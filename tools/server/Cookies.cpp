// The cookie jar: random cookies from the system generator, single use, expiring.
#include "tools/server/Cookies.h"

#include <QRandomGenerator>

#include <array>
#include <cstring>

namespace icq::server {

// Drops every cookie whose expiry is at or before Now; erase returns the next iterator, so one
// pass covers the map.
void TCookieJar::Forget(TClock::time_point Now) {
  for (auto it = Cookies.begin(); it != Cookies.end();) {
    it = Now >= it->second.Expires ? Cookies.erase(it) : std::next(it);
  }
}

// Drops expired cookies, then copies CookieSize / 4 random 32-bit words from the system generator
// into the cookie's bytes.
std::string TCookieJar::Issue(std::uint32_t UIN, TClock::time_point Now) {
  Forget(Now);
  std::array<quint32, CookieSize / 4> words{};
  QRandomGenerator::system()->fillRange(words.data(), words.size());
  std::string cookie(CookieSize, '\0');
  std::memcpy(cookie.data(), words.data(), CookieSize);
  Cookies[cookie] = TEntry{UIN, Now + Lifetime};
  return cookie;
}

std::optional<std::uint32_t> TCookieJar::Redeem(const std::string& Cookie, TClock::time_point Now) {
  Forget(Now);
  const auto it = Cookies.find(Cookie);
  if (it == Cookies.end()) return std::nullopt;
  const std::uint32_t uin = it->second.UIN;
  // Erased before returning, so redeeming the same cookie again gives nullopt.
  Cookies.erase(it);
  return uin;
}

}  // namespace icq::server
