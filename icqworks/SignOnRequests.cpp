// Sign-on frames: hello, new-account request, login request, cookie request, close frame.
#include "icqworks/SignOnRequests.h"

#include <charconv>

#include "icqworks/FrameRefusal.h"
#include "icqworks/TextHelpers.h"

namespace icq {

namespace {

constexpr std::uint8_t ChannelSignOn = 1;
constexpr std::uint8_t ChannelSnac = 2;
constexpr std::uint8_t ChannelSignOff = 4;
constexpr std::uint32_t ProtocolVersion = 1;

// Fixed bytes of the new-account block before and after the password.
constexpr std::uint8_t RegistrationHead[40] = {
    0x00, 0x00, 0x00, 0x00, 0x28, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x9E, 0x27, 0x00, 0x00, 0x9E, 0x27, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
constexpr std::uint8_t RegistrationTail[8] = {0x9E, 0x27, 0x00, 0x00, 0x00, 0x00, 0x03, 0x02};

}  // namespace

void BuildFlapHello(TPacketBuffer& Buf, std::uint16_t& Seq) {
  PktPutFlap(Buf, ChannelSignOn, Seq);
  PktPutBE(Buf, ProtocolVersion, 4);
  PktFinishFlap(Buf);
}

bool BuildRegistrationRequest(TPacketBuffer& Buf, std::string_view Password, std::uint16_t& Seq) {
  const std::uint16_t seqOnEntry = Seq;
  // The password as a zero-terminated text with a length; the empty one is the length alone.
  const std::size_t passwordSize = Password.empty() ? 2 : Password.size() + 3;
  const std::size_t blockSize = sizeof RegistrationHead + passwordSize + sizeof RegistrationTail;
  PktPutFlap(Buf, ChannelSnac, Seq);
  if (blockSize > 0xFFFF) return detail::RefuseFrame(Buf, Seq, seqOnEntry);
  PktPutSnac(Buf, 0x0017, 0x0004, 0, 0);
  PktPutBE(Buf, 0x0001, 2);
  PktPutBE(Buf, static_cast<std::uint32_t>(blockSize), 2);
  PktPutBytes(Buf, RegistrationHead, sizeof RegistrationHead);
  PktPutLNTS(Buf, Password);
  PktPutBytes(Buf, RegistrationTail, sizeof RegistrationTail);
  return detail::FinishFrame(Buf, Seq, seqOnEntry);
}

bool BuildLoginRequest(TPacketBuffer& Buf, std::uint32_t UIN, std::string_view Password, std::uint16_t& Seq) {
  const std::uint16_t seqOnEntry = Seq;
  PktPutFlap(Buf, ChannelSignOn, Seq);
  PktPutBE(Buf, ProtocolVersion, 4);

  char digits[10];
  const auto uinText = std::to_chars(digits, digits + sizeof digits, UIN);
  PktPutTLVStr(Buf, 0x0001, std::string_view(digits, static_cast<std::size_t>(uinText.ptr - digits)));

  // The password is masked in the frame itself, so no copy of it is made.
  const std::uint16_t passwordAt = static_cast<std::uint16_t>(Buf.Len + 4);
  PktPutTLVStr(Buf, 0x0002, Password);
  if (Buf.Overflow) return detail::RefuseFrame(Buf, Seq, seqOnEntry);
  for (std::size_t i = 0; i < Password.size(); ++i) Buf.Data[passwordAt + i] ^= PasswordMaskTable[i % 16];

  PktPutTLVStr(Buf, 0x0003, LoginClientId);
  PktPutTLVInt(Buf, 0x0016, 2, 0x010A);
  PktPutTLVInt(Buf, 0x0017, 2, 0x0005);
  PktPutTLVInt(Buf, 0x0018, 2, 0x000F);
  PktPutTLVInt(Buf, 0x0019, 2, 0x0001);
  PktPutTLVInt(Buf, 0x001A, 2, 0x0E32);
  PktPutTLVInt(Buf, 0x0014, 4, 0x00000055);
  PktPutTLVStr(Buf, 0x000F, "en");
  PktPutTLVStr(Buf, 0x000E, "us");
  return detail::FinishFrame(Buf, Seq, seqOnEntry);
}

bool BuildCookieRequest(TPacketBuffer& Buf, std::string_view Cookie, std::uint16_t& Seq) {
  const std::uint16_t seqOnEntry = Seq;
  PktPutFlap(Buf, ChannelSignOn, Seq);
  PktPutBE(Buf, ProtocolVersion, 4);
  PktPutTLVStr(Buf, 0x0006, Cookie);
  return detail::FinishFrame(Buf, Seq, seqOnEntry);
}

void BuildCloseFrame(TPacketBuffer& Buf, std::uint16_t& Seq) {
  PktPutFlap(Buf, ChannelSignOff, Seq);
  PktFinishFlap(Buf);
}

}  // namespace icq
