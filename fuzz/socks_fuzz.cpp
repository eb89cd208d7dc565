// Fuzz target: the SOCKS4/SOCKS5 negotiation over whatever a proxy may answer.
// Input layout: byte F (bit 0: SOCKS5, else SOCKS4; bit 1: ProxyAuth; bit 2: ProxyResolve;
// bit 3: the destination is a name, else 127.0.0.1; bits 4-7: size of the pieces the
// replies arrive in, 0 meaning all at once), bytes U, P, H (lengths of the user name,
// the password and the destination name), then the proxy's replies.
#include "net/SocksNegotiation.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace icq;
using TResult = TSocksNegotiation::TResult;

namespace {

void Require(bool Condition) {
  if (!Condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  if (Size < 4) return 0;
  const std::uint8_t flags = Data[0];
  TProxySettings settings;
  settings.ProxyType = (flags & 1) ? ProxySocks5 : ProxySocks4;
  settings.ProxyAuth = (flags & 2) != 0;
  settings.ProxyResolve = (flags & 4) != 0;
  settings.ProxyUser.assign(Data[1], 'u');
  settings.ProxyPassword.assign(Data[2], 'p');
  const std::string host = (flags & 8) ? std::string(Data[3], 'h') : "127.0.0.1";
  const std::size_t piece = flags >> 4;

  TSocksNegotiation n;
  TResult result = n.Start(settings, host, 5190);
  bool ended = result == TResult::Granted || result == TResult::Refused;
  if (result == TResult::Send) Require(!n.Request().empty() && n.Request().size() <= 3 + 255 + 255);

  std::size_t at = 4;
  while (at < Size) {
    const std::size_t take = piece == 0 ? Size - at : std::min(piece, Size - at);
    // Each piece in an allocation of its exact size, so that a read past it is caught.
    const std::vector<std::uint8_t> bytes(Data + at, Data + at + take);
    std::uint32_t offset = 0;
    while (offset < bytes.size()) {
      std::uint32_t used = 0;
      const auto left = static_cast<std::uint32_t>(bytes.size() - offset);
      result = n.Feed(bytes.data() + offset, left, used);
      Require(used >= 1 && used <= left);
      Require(n.Collected() <= ProxyReplyCapacity);
      if (ended) Require(result == TResult::NeedMore && used == left);
      if (result == TResult::Send) Require(!n.Request().empty());
      if (result == TResult::Refused) Require(!n.Message().empty());
      if (result == TResult::Granted || result == TResult::Refused) {
        Require(!ended);
        ended = true;
      }
      offset += used;
    }
    at += take;
  }
  return 0;
}
