// The SOCKS4 and SOCKS5 negotiation: requests built from the settings, replies collected
// byte by byte.
#include "net/SocksNegotiation.h"

#include <arpa/inet.h>

namespace icq {

namespace {

constexpr std::uint8_t Socks4Version = 4;
constexpr std::uint8_t Socks5Version = 5;
constexpr std::uint8_t SocksConnectCommand = 1;
constexpr std::uint8_t Socks4Granted = 90;
constexpr std::uint16_t Socks4ReplySize = 8;
constexpr std::uint16_t Socks5MethodReplySize = 2;
constexpr std::uint16_t Socks5AuthReplySize = 2;
constexpr std::uint16_t Socks5ConnectReplySize = 10;
constexpr std::uint8_t Socks5NoAuth = 0;
constexpr std::uint8_t Socks5UserPassword = 2;
constexpr std::uint8_t Socks5NoAcceptableMethod = 255;
constexpr std::uint8_t Socks5AuthVersion = 1;
constexpr std::uint8_t Socks5AddressIPv4 = 1;
constexpr std::uint8_t Socks5AddressName = 3;

constexpr const char* Socks4Refused = "SOCKS4 server cannot connect to remote server";
constexpr const char* Socks5NoMethod = "Auth methods are not supported by SOCKS5 server";
constexpr const char* Socks5AuthRefused = "SOCKS5 server cannot authenticate us";
constexpr const char* Socks5ConnectRefused = "SOCKS5 server cannot connect to remote server";

/// inet_addr: the IPv4 address of dotted text in network byte order, all ones for any other text.
std::uint32_t DottedAddress(const std::string& Text) {
  if (Text.find('\0') != std::string::npos) return INADDR_NONE;
  return ::inet_addr(Text.c_str());
}

bool IsDotted(const std::string& Text) { return DottedAddress(Text) != INADDR_NONE; }

// Writes the port high byte first, as both protocols expect: port 443 (0x01BB) goes out as the
// bytes 0x01, 0xBB.
void PutPort(std::string& Out, std::uint16_t Port) {
  Out.push_back(static_cast<char>(Port >> 8));
  Out.push_back(static_cast<char>(Port & 0xFF));
}

// The value is already in network order, so its four bytes are copied as they lie in memory, with
// no conversion.
void PutAddress(std::string& Out, std::uint32_t NetworkOrder) {
  Out.append(reinterpret_cast<const char*>(&NetworkOrder), sizeof NetworkOrder);
}

}  // namespace

// Checks run in a fixed order and the first problem found is returned, so an over-long SOCKS4 user
// id hides an over-long host name. The SOCKS4 user id is checked only with ProxyAuth set, because
// only then is it sent. The SOCKS5 credentials are checked only when Socks5Auth asks for them.
std::string TSocksNegotiation::SettingsProblem(const TProxySettings& Settings, const std::string& Host,
                                               bool Socks5Auth) {
  const TProxySettings& s = Settings;
  if (s.ProxyType == ProxySocks4 && s.ProxyAuth && s.ProxyUser.size() > MaxSocks4UserId)
    return "SOCKS4 user id (ProxyUser) is longer than 247 bytes";
  if (s.ProxyType == ProxySocks4 && s.ProxyResolve && Host.size() > MaxSocks4HostName)
    return "Destination host name (Host) is longer than 255 bytes, the most a SOCKS4A proxy can be sent";
  if (s.ProxyType == ProxySocks5) {
    if (Socks5Auth && s.ProxyUser.size() > MaxSocks5Credential)
      return "SOCKS5 user name (ProxyUser) is longer than 255 bytes";
    if (Socks5Auth && s.ProxyPassword.size() > MaxSocks5Credential)
      return "SOCKS5 password (ProxyPassword) is longer than 255 bytes";
    if (s.ProxyResolve && Host.size() > MaxSocks5HostName)
      return "Destination host name (Host) is longer than 249 bytes, the most a SOCKS5 proxy can be sent";
  }
  return {};
}

// Resets all progress, so one object can run one negotiation after another. A SOCKS4 request is
// built and checked at once. SOCKS5 settings are checked only when the authentication or connect
// request is built, after the proxy has replied.
TSocksNegotiation::TResult TSocksNegotiation::Start(const TProxySettings& NewSettings, const std::string& NewHost,
                                                    std::uint16_t NewPort) {
  Settings = NewSettings;
  Host = NewHost;
  Port = NewPort;
  State = TStatus::Negotiating;
  Done = false;
  ReplyLen = 0;
  Socks5Step = 0;
  Out.clear();
  Refusal.clear();
  switch (Settings.ProxyType) {
    case ProxySocks4:
      return BuildSocks4Request();
    case ProxySocks5:
      // The greeting offers exactly one method: with ProxyAuth set the bytes are 5, 1, 2; without
      // it they are 5, 1, 0.
      Out = {static_cast<char>(Socks5Version), 1,
             static_cast<char>(Settings.ProxyAuth ? Socks5UserPassword : Socks5NoAuth)};
      return TResult::Send;
    default:
      // Any other kind, 0 included, ends refused at once, with nothing to send.
      return Refuse("Unknown proxy type " + std::to_string(Settings.ProxyType));
  }
}

// Out is emptied so that Request() holds nothing after a refusal. State Refused makes Feed swallow
// every later byte.
TSocksNegotiation::TResult TSocksNegotiation::Refuse(const std::string& Message) {
  State = TStatus::Refused;
  Refusal = Message;
  Out.clear();
  return TResult::Refused;
}

TSocksNegotiation::TResult TSocksNegotiation::BuildSocks4Request() {
  const std::string problem = SettingsProblem(Settings, Host, false);
  if (!problem.empty()) return Refuse(problem);
  Out.clear();
  Out.push_back(static_cast<char>(Socks4Version));
  Out.push_back(static_cast<char>(SocksConnectCommand));
  PutPort(Out, Port);
  // A name the proxy is to resolve goes out the SOCKS4A way: the address 0.0.0.1, and the
  // name after the user id.
  const bool sendName = Settings.ProxyResolve && !IsDotted(Host);
  PutAddress(Out, sendName ? htonl(Socks4aNameAddress) : DottedAddress(Host));
  // Without ProxyAuth the user id field is empty, just its terminating zero.
  if (Settings.ProxyAuth) Out += Settings.ProxyUser;
  Out.push_back('\0');
  if (sendName) {
    Out += Host;
    Out.push_back('\0');
  }
  return TResult::Send;
}

TSocksNegotiation::TResult TSocksNegotiation::BuildSocks5Auth() {
  // The proxy chose user name and password: they are sent even when ProxyAuth is off.
  const std::string problem = SettingsProblem(Settings, Host, true);
  if (!problem.empty()) return Refuse(problem);
  Out.clear();
  Out.push_back(static_cast<char>(Socks5AuthVersion));
  // Each length is a single byte. SettingsProblem has kept both values at 255 bytes or less, so
  // the cast cannot wrap.
  Out.push_back(static_cast<char>(Settings.ProxyUser.size()));
  Out += Settings.ProxyUser;
  Out.push_back(static_cast<char>(Settings.ProxyPassword.size()));
  Out += Settings.ProxyPassword;
  return TResult::Send;
}

TSocksNegotiation::TResult TSocksNegotiation::BuildSocks5Connect() {
  const std::string problem = SettingsProblem(Settings, Host, false);
  if (!problem.empty()) return Refuse(problem);
  Out.clear();
  Out.push_back(static_cast<char>(Socks5Version));
  Out.push_back(static_cast<char>(SocksConnectCommand));
  Out.push_back('\0');
  // With ProxyResolve the text of Host is sent after a length byte, even when it is dotted.
  // Otherwise Host is parsed here as a dotted address.
  if (Settings.ProxyResolve) {
    Out.push_back(static_cast<char>(Socks5AddressName));
    Out.push_back(static_cast<char>(Host.size()));
    Out += Host;
  } else {
    Out.push_back(static_cast<char>(Socks5AddressIPv4));
    PutAddress(Out, DottedAddress(Host));
  }
  PutPort(Out, Port);
  return TResult::Send;
}

TSocksNegotiation::TResult TSocksNegotiation::Feed(const std::uint8_t* Data, std::uint32_t Len,
                                                   std::uint32_t& Used) {
  // Used starts at Len, so every early return below reports all bytes as taken.
  Used = Len;
  // After the end, and after a refusal, what the proxy still sends is taken and ignored.
  if (State != TStatus::Negotiating || Len == 0) return TResult::NeedMore;
  // Any kind other than SOCKS4 that reaches here is SOCKS5, because Start refuses every other kind
  // before Negotiating is set.
  return Settings.ProxyType == ProxySocks4 ? FeedSocks4(Data, Len, Used) : FeedSocks5(Data, Len, Used);
}

TSocksNegotiation::TResult TSocksNegotiation::FeedSocks4(const std::uint8_t* Data, std::uint32_t Len,
                                                         std::uint32_t& Used) {
  for (std::uint32_t i = 0; i < Len; ++i) {
    // ReplyLen goes back to 0 after each full reply and on Start, so it never passes 8 here.
    Reply[ReplyLen++] = Data[i];
    if (ReplyLen < Socks4ReplySize) continue;
    // The reply is always 8 bytes; only its second byte is examined.
    Used = i + 1;
    ReplyLen = 0;
    // Done is set for a refusal too, because the SOCKS4 answer is final either way.
    Done = true;
    if (Reply[1] != Socks4Granted) return Refuse(Socks4Refused);
    State = TStatus::Granted;
    return TResult::Granted;
  }
  return TResult::NeedMore;
}

TSocksNegotiation::TResult TSocksNegotiation::FeedSocks5(const std::uint8_t* Data, std::uint32_t Len,
                                                         std::uint32_t& Used) {
  for (std::uint32_t i = 0; i < Len; ++i) {
    Reply[ReplyLen++] = Data[i];
    // Used follows each byte, so a Send or Granted return leaves the rest of the chunk for the
    // caller to feed after acting.
    Used = i + 1;
    switch (Socks5Step) {
      case 0:
        if (ReplyLen != Socks5MethodReplySize) break;
        if (Reply[1] == Socks5NoAcceptableMethod) return Refuse(Socks5NoMethod);
        ReplyLen = 0;
        // Example: the reply 5, 2 leads to the authentication request; 5, 0 skips it and asks for
        // the connect request at once.
        if (Reply[1] == Socks5UserPassword) {
          // Over-long credentials refuse here, before the step advances.
          if (BuildSocks5Auth() == TResult::Refused) return TResult::Refused;
          Socks5Step = 1;
          return TResult::Send;
        }
        // Any other method is taken for "no authentication".
        Socks5Step = 2;
        return BuildSocks5Connect();
      case 1:
        if (ReplyLen != Socks5AuthReplySize) break;
        // A nonzero status in the second byte of the authentication reply refuses.
        if (Reply[1] != 0) return Refuse(Socks5AuthRefused);
        ReplyLen = 0;
        Socks5Step = 2;
        return BuildSocks5Connect();
      default:
        // The connect reply is taken as 10 bytes (an IPv4 bound address) whatever it says.
        if (ReplyLen != Socks5ConnectReplySize) break;
        // Only the version and status bytes are judged; the bound address and port in the
        // remaining eight bytes are skipped.
        if (Reply[0] != Socks5Version || Reply[1] != 0) return Refuse(Socks5ConnectRefused);
        ReplyLen = 0;
        // Done is set only here on the SOCKS5 path, so ProxyDone stays false after every SOCKS5
        // refusal.
        Done = true;
        State = TStatus::Granted;
        return TResult::Granted;
    }
  }
  // Reached only when the chunk ends mid-reply; the partial reply stays in Reply for the next
  // Feed.
  Used = Len;
  return TResult::NeedMore;
}

}  // namespace icq
