// Sign-on frames: hello, new-account request, login request, cookie request, close frame.
#include "icqworks/SignOnRequests.h"

#include <cstring>

#include "icqworks/detail/FrameImage.h"
#include "icqworks/detail/FrameRefusal.h"
#include "icqworks/TextHelpers.h"

namespace icq {

namespace {

using detail::BigEndian;
using detail::FlapImage;
using detail::ImageOf;
using detail::Join;
using detail::SnacImage;
using detail::TextImage;
using detail::TlvImage;

constexpr std::uint8_t ChannelSignOn = 1;
constexpr std::uint8_t ChannelSnac = 2;
constexpr std::uint8_t ChannelSignOff = 4;
constexpr std::uint32_t ProtocolVersion = 1;

constexpr auto HelloFrame = FlapImage(ChannelSignOn, BigEndian<4>(ProtocolVersion));
constexpr std::size_t TlvHeaderSize = 4;
constexpr auto CloseFrame = FlapImage(ChannelSignOff);

// Fixed bytes of the new-account block before and after the password.
constexpr std::uint8_t RegistrationBlockHead[40] = {
    0x00, 0x00, 0x00, 0x00, 0x28, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x9E, 0x27, 0x00, 0x00, 0x9E, 0x27, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
constexpr std::uint8_t RegistrationBlockTail[8] = {0x9E, 0x27, 0x00, 0x00, 0x00, 0x00, 0x03, 0x02};

// The request up to the password; the block's length is set for each password.
constexpr auto RegistrationHead =
    FlapImage(ChannelSnac, Join(SnacImage(0x0017, 0x0004), TlvImage(0x0001, ImageOf(RegistrationBlockHead))));
constexpr std::size_t RegistrationBlockLengthAt = FlapHeaderSize + SnacHeaderSize + 2;

// The login request after the password: client identification, versions, language.
constexpr auto LoginTail =
    Join(TlvImage(0x0003, TextImage<LoginClientId.size()>(LoginClientId)),  //
         TlvImage(0x0016, BigEndian<2>(0x010A)),                           // client id number
         TlvImage(0x0017, BigEndian<2>(0x0005)),                           // major version
         TlvImage(0x0018, BigEndian<2>(0x000F)),                           // minor version
         TlvImage(0x0019, BigEndian<2>(0x0001)),                           // lesser version
         TlvImage(0x001A, BigEndian<2>(0x0E32)),                           // build
         TlvImage(0x0014, BigEndian<4>(0x00000055)),                       // distribution
         TlvImage(0x000F, TextImage<2>("en")),                             // language
         TlvImage(0x000E, TextImage<2>("us")));                            // country

}  // namespace

void BuildFlapHello(TPacketBuffer& Buf, std::uint16_t& Seq) { detail::PutFrame(Buf, HelloFrame, Seq); }

bool BuildRegistrationRequest(TPacketBuffer& Buf, std::string_view Password, std::uint16_t& Seq) {
  // The password as a zero-terminated text with a length; the empty one is the length alone.
  const std::size_t passwordSize = Password.empty() ? 2 : Password.size() + 3;
  const std::size_t blockSize = sizeof RegistrationBlockHead + passwordSize + sizeof RegistrationBlockTail;
  const std::size_t size = RegistrationHead.size() + passwordSize + sizeof RegistrationBlockTail;
  if (blockSize > 0xFFFF || size > PacketCapacity) return detail::RefuseFrame(Buf, Seq, Seq);
  std::uint8_t* frame = detail::PutFrame(Buf, RegistrationHead, Seq);
  detail::StoreBE(&frame[RegistrationBlockLengthAt], static_cast<std::uint32_t>(blockSize), 2);
  std::uint8_t* at = frame + RegistrationHead.size();
  if (Password.empty()) {
    detail::StoreLE(at, 0, 2);
  } else {
    detail::StoreLE(at, static_cast<std::uint32_t>(Password.size() + 1), 2);
    detail::CopyBytes(at + 2, Password.data(), Password.size());
    at[2 + Password.size()] = 0;
  }
  std::memcpy(at + passwordSize, RegistrationBlockTail, sizeof RegistrationBlockTail);
  Buf.Len = static_cast<std::uint16_t>(size);
  PktFinishFlap(Buf);
  return true;
}

bool BuildLoginRequest(TPacketBuffer& Buf, std::uint32_t UIN, std::string_view Password, std::uint16_t& Seq) {
  const std::size_t uinSize = detail::DecimalWidth(UIN);
  const std::size_t size =
      HelloFrame.size() + TlvHeaderSize + uinSize + TlvHeaderSize + Password.size() + LoginTail.size();
  if (Password.size() > 0xFFFF || size > PacketCapacity) return detail::RefuseFrame(Buf, Seq, Seq);

  std::uint8_t* at = detail::PutFrame(Buf, HelloFrame, Seq) + HelloFrame.size();
  detail::StoreBE(at, 0x0001, 2);
  detail::StoreBE(at + 2, static_cast<std::uint32_t>(uinSize), 2);
  detail::DecimalDigits(reinterpret_cast<char*>(at + 4), UIN);
  at += TlvHeaderSize + uinSize;
  // The password is masked as it is copied, so no plain copy of it is made.
  detail::StoreBE(at, 0x0002, 2);
  detail::StoreBE(at + 2, static_cast<std::uint32_t>(Password.size()), 2);
  at += TlvHeaderSize;
  // Eight bytes at a time; the mask repeats every 16 bytes, so each block of eight
  // starts at offset 0 or 8 of it.
  std::size_t i = 0;
  for (; i + 8 <= Password.size(); i += 8) {
    std::uint64_t text;
    std::uint64_t mask;
    std::memcpy(&text, Password.data() + i, 8);
    std::memcpy(&mask, &PasswordMaskTable[i % 16], 8);
    text ^= mask;
    std::memcpy(at + i, &text, 8);
  }
  for (; i < Password.size(); ++i)
    at[i] = static_cast<std::uint8_t>(static_cast<std::uint8_t>(Password[i]) ^ PasswordMaskTable[i % 16]);
  at += Password.size();
  std::memcpy(at, LoginTail.data(), LoginTail.size());
  Buf.Len = static_cast<std::uint16_t>(size);
  PktFinishFlap(Buf);
  return true;
}

bool BuildCookieRequest(TPacketBuffer& Buf, std::string_view Cookie, std::uint16_t& Seq) {
  if (Cookie.size() > 0xFFFF || HelloFrame.size() + TlvHeaderSize + Cookie.size() > PacketCapacity)
    return detail::RefuseFrame(Buf, Seq, Seq);
  detail::PutFrame(Buf, HelloFrame, Seq);
  PktPutTLVStr(Buf, 0x0006, Cookie);
  PktFinishFlap(Buf);
  return true;
}

void BuildCloseFrame(TPacketBuffer& Buf, std::uint16_t& Seq) { detail::PutFrame(Buf, CloseFrame, Seq); }

}  // namespace icq
