// Conversions between numbers and text, password masking, and the texts other clients
// send: rich text, UTF-8, small tagged documents, lists separated by the byte 0xFE.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace icq {

/// Decimal text of Value, with a minus sign when negative ("0" for zero).
std::string NumToStr(std::int64_t Value);
/// Leading spaces, an optional sign, then decimal digits, or hexadecimal after "$", "x",
/// "X", "0x" or "0X"; stops at the first other character. Never fails: a text without
/// digits gives 0, and a value past the limits of the type gives the limit of its sign
/// (INT64_MAX, or INT64_MIN for a negative text).
std::int64_t StrToNum(std::string_view S);
/// Value of a text of hexadecimal digits (either case); the empty text gives 0. Any other
/// character counts as the digit 0. Arithmetic is modulo 2^32, so of a longer text only
/// the last eight characters count.
std::uint32_t HexToInt(std::string_view S);
/// XORs each byte with the service's 16-byte masking table (position modulo 16).
/// Applying it twice gives the text back.
void MaskPassword(std::string& S);
/// Appends to List the name=value lines of a list separated by the byte 0xFE. What comes
/// before the first separator (the number of entries) is skipped; a pair with an empty
/// name or value, and a pair left open at the end, add nothing.
void ParseContactPairs(std::string_view S, std::vector<std::string>& List);
/// A URL message's text cut at its first byte 0xFE: the description before it and the
/// address after it (a second 0xFE stays in the address). Without 0xFE the description is
/// empty and the whole text is the address.
std::pair<std::string, std::string> SplitUrlText(std::string_view S);
/// Plain text of a rich-text message; a text that does not begin with "{\rtf1" is
/// returned unchanged. Control words are dropped, "par" becomes CR LF, an escape \'hh
/// becomes the byte of that code, and the last word (with no delimiter after it) is dropped.
std::string RtfToText(std::string_view S);
/// UTF-8 bytes as Windows-1252 text; meant for one complete sequence, but takes any
/// text. A character that Windows-1252 cannot hold becomes "?". So does each ill-formed
/// sequence, once: a lead byte with the continuation bytes after it (up to the length it
/// announces) that do not make a character (overlong form, surrogate, value past U+10FFFF,
/// 5- or 6-byte form, sequence cut short), a stray continuation byte, 0xFE and 0xFF. A
/// byte that cannot continue a sequence is never swallowed: ASCII always passes through.
/// The bytes 0x81, 0x8D, 0x8F, 0x90 and 0x9D, undefined in Windows-1252, stand for the
/// characters U+0081, U+008D, U+008F, U+0090 and U+009D.
std::string Utf8SeqToAnsi(std::string_view S);
/// UTF-8 text as Windows-1252 text, decoded byte by byte: ASCII and stray continuation
/// bytes pass through unchanged; a lead byte takes the following bytes (whatever their
/// value) into one sequence, converted by Utf8SeqToAnsi; a sequence cut by the end of the
/// text is dropped.
std::string Utf8ToAnsi(std::string_view S);
/// The Windows-1252 byte of the character C, or "?" when the code page has none. The C1
/// controls U+0081, U+008D, U+008F, U+0090 and U+009D give the bytes of the same value.
char CodePointToAnsi(char32_t C);
/// UCS-2 text, big-endian (two bytes a character, as other clients send message texts),
/// as Windows-1252 text: a character that Windows-1252 cannot hold becomes "?", and so
/// does a surrogate pair (one "?" for the pair) or a lone surrogate. A last odd byte,
/// half a character, is dropped.
std::string Ucs2BeToAnsi(std::string_view S);
/// Windows-1252 text as UTF-8; every byte gives one character, so the result is always
/// well-formed. The bytes 0x81, 0x8D, 0x8F, 0x90 and 0x9D become U+0081, U+008D, U+008F,
/// U+0090 and U+009D, so Utf8ToAnsi gives the text back unchanged.
std::string AnsiToUtf8(std::string_view S);
/// The text between the first <Name> and the first </Name> in S; the empty text when
/// either tag is missing or the closing tag comes first.
std::string XmlTagValue(std::string_view Name, std::string_view S);

/// The password-masking table of the service's login.
inline constexpr std::uint8_t PasswordMaskTable[16] = {0xF3, 0x26, 0x81, 0xC4, 0x39, 0x86, 0xDB, 0x92,
                                                       0x71, 0xA3, 0xB9, 0xE6, 0x53, 0x7A, 0x95, 0x7C};

}  // namespace icq
