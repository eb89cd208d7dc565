// The SOCKS4 and SOCKS5 negotiation as a state machine without I/O: it says which
// requests to send and how the proxy's replies, fed in pieces of any size, end it.
#pragma once

#include "net/ProxySettings.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace icq {

/// Error kind of a proxy refusal (and of settings a proxy request cannot carry).
inline constexpr std::uint8_t ProxyErrorKind = 3;

/// Longest reply the negotiation collects (the SOCKS5 connect reply with an IPv4 address).
inline constexpr std::uint16_t ProxyReplyCapacity = 10;

/// Longest settings the proxy requests can carry; longer ones are refused.
inline constexpr std::size_t MaxSocks4UserId = 247;
inline constexpr std::size_t MaxSocks5Credential = 255;
inline constexpr std::size_t MaxSocks5HostName = 249;
inline constexpr std::size_t MaxSocks4HostName = 255;
/// The address a SOCKS4A request carries when the proxy is to resolve the name (0.0.0.1).
inline constexpr std::uint32_t Socks4aNameAddress = 1;

/// One negotiation with a SOCKS4 (CONNECT, with SOCKS4A names) or SOCKS5 proxy (RFC 1928,
/// user name and password per RFC 1929), from the moment the TCP connection to the proxy
/// is open. It does no I/O: the caller sends `Request()` whenever a call answers `Send`,
/// and feeds every received byte to `Feed`.
///
///     auto Result = Negotiation.Start(Settings, Host, Port);   // Send: the first request
///     ... Feed(Data, Len, Used) until it answers Granted or Refused ...
///
/// `Feed` stops right after the byte that completes a reply needing an answer, so that the
/// caller can send the next request before it feeds the rest. A reply may come in pieces
/// of any size, a byte at a time included; the outcome is the same. Granted: the bytes
/// after `Used` belong to the destination. Refused: `Message()` holds the English text
/// (kind `ProxyErrorKind`), and every byte fed afterwards is taken and ignored.
class TSocksNegotiation {
 public:
  enum class TStatus : std::uint8_t { Idle, Negotiating, Granted, Refused };
  /// What a call of `Start` or `Feed` asks of the caller.
  enum class TResult : std::uint8_t {
    NeedMore,  // every byte was taken; wait for more
    Send,      // send `Request()`, then feed the bytes after `Used`
    Granted,   // the proxy connected us; the bytes after `Used` are the destination's
    Refused,   // `Message()` says why; drop the bytes after `Used`
  };

  /// Starts afresh with Settings (`ProxyType` 1 or 2) for the destination Host:Port
  /// (Host dotted, or a name when `ProxyResolve` is set). Answers `Send` with the SOCKS4
  /// request or the SOCKS5 greeting, or `Refused` when a setting is too long for the
  /// request (or the kind is neither SOCKS4 nor SOCKS5).
  TResult Start(const TProxySettings& Settings, const std::string& Host, std::uint16_t Port);
  /// Takes received bytes up to the end of the next reply that asks for something, and
  /// says what; Used is set to the number of bytes taken (all of them for `NeedMore`).
  /// Outside a running negotiation every byte is taken and nothing happens.
  TResult Feed(const std::uint8_t* Data, std::uint32_t Len, std::uint32_t& Used);

  /// The request to send after a `Send` answer.
  const std::string& Request() const { return Out; }
  /// The English text of a refusal.
  const std::string& Message() const { return Refusal; }
  TStatus Status() const { return State; }
  /// The proxy's final answer is in: the bytes that come after it are the destination's
  /// (a SOCKS4 reply, granting or not; a SOCKS5 grant).
  bool ProxyDone() const { return Done; }
  /// Reply bytes collected so far (at most `ProxyReplyCapacity`).
  std::uint16_t Collected() const { return ReplyLen; }

  /// The text for a setting the request of the given kind cannot carry, or empty.
  /// Socks5Auth: the SOCKS5 user name and password are to be sent.
  static std::string SettingsProblem(const TProxySettings& Settings, const std::string& Host, bool Socks5Auth);

 private:
  TResult FeedSocks4(const std::uint8_t* Data, std::uint32_t Len, std::uint32_t& Used);
  TResult FeedSocks5(const std::uint8_t* Data, std::uint32_t Len, std::uint32_t& Used);
  TResult Refuse(const std::string& Message);
  TResult BuildSocks4Request();
  TResult BuildSocks5Auth();
  TResult BuildSocks5Connect();

  TProxySettings Settings;
  std::string Host;
  std::uint16_t Port = 0;
  TStatus State = TStatus::Idle;
  bool Done = false;
  /// The proxy's reply while it is collected.
  std::uint8_t Reply[ProxyReplyCapacity] = {};
  std::uint16_t ReplyLen = 0;
  /// SOCKS5 progress: 0 waiting for the method reply, 1 for the authentication reply,
  /// 2 for the connect reply.
  std::uint16_t Socks5Step = 0;
  std::string Out;
  std::string Refusal;
};

}  // namespace icq
