// Conversions between numbers and text, password masking, and the texts other clients
// send: rich text, UTF-8, small tagged documents, lists separated by the byte 0xFE.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace icq {

/// Decimal text of Value, with a minus sign when negative.
std::string NumToStr(std::int64_t Value);
/// Leading spaces, an optional sign, then decimal digits, or hexadecimal after "$", "x",
/// "X", "0x" or "0X"; stops at the first other character and at the limits of the type.
std::int64_t StrToNum(std::string_view S);
/// Value of a text of hexadecimal digits (either case), in 32-bit arithmetic.
std::uint32_t HexToInt(std::string_view S);
/// XORs each byte with the service's 16-byte masking table (position modulo 16).
/// Applying it twice gives the text back.
void MaskPassword(std::string& S);
/// Appends to List the name=value lines of a list separated by the byte 0xFE.
void ParseContactPairs(std::string_view S, std::vector<std::string>& List);
/// Plain text of a rich-text message; a text that is not rich text is returned unchanged.
std::string RtfToText(std::string_view S);
/// One complete UTF-8 sequence as Windows-1252 text; "?" for what that code page cannot hold.
std::string Utf8SeqToAnsi(std::string_view S);
/// UTF-8 text as Windows-1252 text, decoded byte by byte.
std::string Utf8ToAnsi(std::string_view S);
/// The text between <Name> and </Name> in S, or the empty text.
std::string XmlTagValue(std::string_view Name, std::string_view S);

/// The password-masking table of the service's login.
inline constexpr std::uint8_t PasswordMaskTable[16] = {0xF3, 0x26, 0x81, 0xC4, 0x39, 0x86, 0xDB, 0x92,
                                                       0x71, 0xA3, 0xB9, 0xE6, 0x53, 0x7A, 0x95, 0x7C};

}  // namespace icq
