// The proxy settings shared by the connection socket, the client object and the programs.
#pragma once

#include <cstdint>
#include <string>

namespace icq {

/// Proxy kinds of `TProxySettings::ProxyType`.
inline constexpr std::uint8_t ProxyNone = 0;
inline constexpr std::uint8_t ProxySocks4 = 1;
inline constexpr std::uint8_t ProxySocks5 = 2;

/// How a connection reaches its destination: directly, or through a SOCKS4 or SOCKS5 proxy.
/// The socket, the client object and the direct-connection manager all derive from it, so
/// that `Client.ProxyType` reads as a field of the client and a copy is one assignment:
/// `static_cast<TProxySettings&>(Socket) = Client;`.
struct TProxySettings {
  /// 0 no proxy, 1 SOCKS4, 2 SOCKS5.
  std::uint8_t ProxyType = ProxyNone;
  /// Proxy host name or dotted address, and port.
  std::string ProxyHost;
  std::uint16_t ProxyPort = 0;
  /// Authenticate: SOCKS4 sends `ProxyUser` as its user id; SOCKS5 offers user name and
  /// password (RFC 1929). At most 247 bytes of user id, 255 of user name and of password.
  bool ProxyAuth = false;
  std::string ProxyPassword;
  std::string ProxyUser;
  /// The proxy resolves the destination name (SOCKS5 sends the name, SOCKS4 the SOCKS4A
  /// way); when false the name is resolved here first.
  bool ProxyResolve = false;

  /// The proxy part of the settings, for copying between objects that derive from this.
  TProxySettings& ProxySettings() { return *this; }
  const TProxySettings& ProxySettings() const { return *this; }

  friend bool operator==(const TProxySettings&, const TProxySettings&) = default;
};

}  // namespace icq
