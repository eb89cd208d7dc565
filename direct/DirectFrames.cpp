// Readers of the frames a peer sends, each checking the bytes left before every field.
#include "direct/DirectFrames.h"

namespace icq {

namespace {

/// Reads fields from a payload; the first field that does not fit sets `Ok` false, and
/// everything read after it is 0 or empty.
class TCursor {
 public:
  TCursor(const std::uint8_t* Bytes, std::size_t Len) : Bytes(Bytes), Len(Len) {}

  bool Ok = true;

  void Skip(std::size_t Count) {
    if (!Take(Count)) return;
    At += Count;
  }
  std::uint32_t LE(std::size_t Count) {
    if (!Take(Count)) return 0;
    std::uint32_t value = 0;
    for (std::size_t i = Count; i > 0; --i) value = value << 8 | Bytes[At + i - 1];
    At += Count;
    return value;
  }
  std::uint32_t BE(std::size_t Count) {
    if (!Take(Count)) return 0;
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < Count; ++i) value = value << 8 | Bytes[At + i];
    At += Count;
    return value;
  }
  /// Four bytes as they lie in memory (an address in network order).
  std::uint32_t Raw32() {
    if (!Take(4)) return 0;
    std::uint32_t value = 0;
    auto* out = reinterpret_cast<std::uint8_t*>(&value);
    for (std::size_t i = 0; i < 4; ++i) out[i] = Bytes[At + i];
    At += 4;
    return value;
  }
  /// A 16-bit little-endian length counting a terminating zero, then the bytes; the text
  /// is returned without its last byte.
  std::string Lnts() {
    const std::size_t n = LE(2);
    if (!Take(n)) return {};
    std::string text(reinterpret_cast<const char*>(Bytes + At), n ? n - 1 : 0);
    At += n;
    return text;
  }

 private:
  bool Take(std::size_t Count) {
    if (!Ok || Count > Len - At) Ok = false;
    return Ok;
  }

  const std::uint8_t* Bytes;
  std::size_t Len;
  std::size_t At = 0;
};

}  // namespace

bool ReadDirectInit(const std::uint8_t* Payload, std::size_t Len, TDirectInitFields& Out) {
  if (Len < DirectInitMinimum) return false;
  TCursor in(Payload, Len);
  in.Skip(1);
  Out.Version = static_cast<std::uint16_t>(in.LE(2));
  Out.Rest = static_cast<std::uint16_t>(in.LE(2));
  Out.DestUIN = in.LE(4);
  in.Skip(2);
  Out.Port = in.LE(4);
  Out.SenderUIN = in.LE(4);
  Out.ExternalIP = in.Raw32();
  Out.InternalIP = in.Raw32();
  Out.Flag = static_cast<std::uint8_t>(in.LE(1));
  Out.PortAgain = in.LE(4);
  Out.Cookie = in.BE(4);
  return in.Ok;
}

bool ReadFileSetup(const std::uint8_t* Payload, std::size_t Len, TFileSetupFields& Out) {
  TCursor in(Payload, Len);
  in.Skip(5);
  Out.Value1 = in.LE(4);
  Out.Value2 = in.LE(4);
  Out.Value3 = in.LE(4);
  Out.Name = in.Lnts();
  return in.Ok;
}

bool ReadFileRequest(const std::uint8_t* Payload, std::size_t Len, TFileRequestFields& Out) {
  TCursor in(Payload, Len);
  in.Skip(2);
  Out.Name = in.Lnts();
  in.Lnts();
  Out.Value1 = in.LE(4);
  in.Skip(4);
  Out.Value2 = in.LE(4);
  return in.Ok;
}

}  // namespace icq
