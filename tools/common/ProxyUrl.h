// Proxy URLs of the programs: socks4://, socks4a://, socks5:// and socks5h://.
#pragma once

#include "net/ProxySettings.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace icq::common {

/// Port used when a proxy URL names none.
inline constexpr std::uint16_t DefaultSocksPort = 1080;

/// Whether Url begins with one of the four schemes (in any letter case) followed by "://".
bool HasProxyScheme(std::string_view Url);

/// Parses SCHEME://[USER[:PASSWORD]@]HOST[:PORT][/]. SCHEME is socks4, socks4a (the proxy
/// resolves the server's name), socks5 or socks5h (the same for SOCKS5). A user turns
/// authentication on: SOCKS4 sends it as its user id (and takes no password), SOCKS5 sends
/// user and password. User and password may be percent-encoded. On failure returns nullopt
/// and Error says why.
std::optional<TProxySettings> ParseProxyUrl(std::string_view Url, std::string& Error);

}  // namespace icq::common
