// Builders of the frames that open a server connection: hello, new-account request,
// login request, cookie request, and the close frame sent before changing servers.
#pragma once

#include <cstdint>
#include <string_view>

#include "icqworks/PacketBuffer.h"

namespace icq {

/// Client identification text carried by the login request.
inline constexpr std::string_view LoginClientId = "ICQ Inc. - Product of ICQ (TM).2001b.5.15.1.3634.85";

// Every builder here resets Buf and leaves exactly one complete frame in its first Len
// bytes, ready to send, and takes one number from Seq (65535 wraps to 0). Nothing is
// allocated.
//
// The builders that return bool return false when the frame cannot be built: it would not
// fit in the record, or a field is too long for its length field. The buffer then holds
// nothing to send (Len 0, Overflow set) and Seq is left as it was on entry: a frame that
// was not built consumes no number.

/// The hello that opens a connection (channel 1, data 00 00 00 01), 10 bytes.
void BuildFlapHello(TPacketBuffer& Buf, std::uint16_t& Seq);

/// The new-account request (SNAC 0x0017/0x0004) carrying Password unmasked. A password of
/// up to 8121 bytes fits.
bool BuildRegistrationRequest(TPacketBuffer& Buf, std::string_view Password, std::uint16_t& Seq);

/// The login request (channel 1): UIN as decimal text, Password masked, then the client's
/// identification. The caller's password is not changed.
bool BuildLoginRequest(TPacketBuffer& Buf, std::uint32_t UIN, std::string_view Password, std::uint16_t& Seq);

/// The first frame on the logged-in server (channel 1): the authorization cookie's bytes.
bool BuildCookieRequest(TPacketBuffer& Buf, std::string_view Cookie, std::uint16_t& Seq);

/// The empty channel-4 frame sent before leaving the login server, 6 bytes.
void BuildCloseFrame(TPacketBuffer& Buf, std::uint16_t& Seq);

}  // namespace icq
