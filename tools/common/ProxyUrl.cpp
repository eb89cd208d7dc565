// Parsing of the proxy URLs that --proxy and ALL_PROXY take.
#include "tools/common/ProxyUrl.h"

#include "tools/common/Values.h"

#include <cctype>

namespace icq::common {

namespace {

struct TScheme {
  std::string_view Name;
  std::uint8_t Type;
  bool Resolve;
};

// socks4a and socks5h share the type of their plain forms and differ only in Resolve, which
// becomes ProxyResolve.
constexpr TScheme Schemes[] = {
    {"socks4", ProxySocks4, false},
    {"socks4a", ProxySocks4, true},
    {"socks5", ProxySocks5, false},
    {"socks5h", ProxySocks5, true},
};

const TScheme* FindScheme(std::string_view Url, std::size_t& Rest) {
  const auto sep = Url.find("://");
  if (sep == std::string_view::npos) return nullptr;
  std::string name(Url.substr(0, sep));
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& scheme : Schemes) {
    if (scheme.Name == name) {
      Rest = sep + 3;
      return &scheme;
    }
  }
  return nullptr;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Each "%" needs two hex digits after it: "%41" gives "A", while "%4" at the end or "%zz" gives
// nullopt. A decoded byte may be 0, which the SOCKS4 check below refuses.
std::optional<std::string> PercentDecode(std::string_view Text) {
  std::string result;
  result.reserve(Text.size());
  for (std::size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] != '%') {
      result += Text[i];
      continue;
    }
    if (i + 2 >= Text.size()) return std::nullopt;
    const int high = HexValue(Text[i + 1]);
    const int low = HexValue(Text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    result += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return result;
}

}  // namespace

bool HasProxyScheme(std::string_view Url) {
  std::size_t rest;
  return FindScheme(Url, rest) != nullptr;
}

std::optional<TProxySettings> ParseProxyUrl(std::string_view Url, std::string& Error) {
  std::size_t rest = 0;
  const TScheme* scheme = FindScheme(Url, rest);
  if (!scheme) {
    Error = std::string("\"").append(Url).append("\" does not begin with socks4://, socks4a://, socks5:// or socks5h://");
    return std::nullopt;
  }
  std::string_view authority = Url.substr(rest);
  // A single trailing slash is allowed; any other "/", "?" or "#" is refused.
  if (!authority.empty() && authority.back() == '/') authority.remove_suffix(1);
  if (authority.find_first_of("/?#") != std::string_view::npos) {
    Error = "a proxy URL has no path, query or fragment";
    return std::nullopt;
  }

  TProxySettings result;
  result.ProxyType = scheme->Type;
  result.ProxyResolve = scheme->Resolve;

  // The split is at the last "@", so earlier "@" signs stay in the user part; the password is
  // split at the first ":", so "u:p:q@h" gives user "u" and password "p:q".
  const auto at = authority.rfind('@');
  if (at != std::string_view::npos) {
    const std::string_view userInfo = authority.substr(0, at);
    authority = authority.substr(at + 1);
    const auto colon = userInfo.find(':');
    auto user = PercentDecode(userInfo.substr(0, colon));
    std::optional<std::string> password;
    if (colon != std::string_view::npos) password = PercentDecode(userInfo.substr(colon + 1));
    // The error is raised when the user's encoding is bad, or when a password is given and its
    // encoding is bad.
    if (!user || (colon != std::string_view::npos && !password)) {
      Error = "bad percent-encoding in the proxy user or password";
      return std::nullopt;
    }
    if (user->empty()) {
      Error = "the proxy user name is empty";
      return std::nullopt;
    }
    if (scheme->Type == ProxySocks4 && user->find('\0') != std::string::npos) {
      Error = "a SOCKS4 user id cannot hold the byte 0";
      return std::nullopt;
    }
    // For SOCKS4, any colon in the user part counts as a password, even an empty one.
    if (scheme->Type == ProxySocks4 && colon != std::string_view::npos) {
      Error = "SOCKS4 takes a user id but no password";
      return std::nullopt;
    }
    result.ProxyAuth = true;
    result.ProxyUser = std::move(*user);
    // "u:@h" sets an empty password, while "u@h" leaves ProxyPassword as it was.
    if (password) result.ProxyPassword = std::move(*password);
  }

  std::string problem;
  // Without a port the default 1080 is used; port 0 is refused because ParseHostPort requires at
  // least 1.
  auto endpoint = ParseHostPort(authority, DefaultSocksPort, problem);
  if (!endpoint) {
    // Example error: "proxy the host name is missing".
    Error = "proxy " + problem;
    return std::nullopt;
  }
  result.ProxyHost = std::move(endpoint->Host);
  result.ProxyPort = endpoint->Port;
  return result;
}

}  // namespace icq::common
