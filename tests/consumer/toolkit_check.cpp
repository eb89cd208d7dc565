// Checks the packet toolkit through the installed headers only: record and primitives,
// text helpers, lookup tables, the logged-in request builders and the frame splitter.
#include "icqworks/ICQWorks.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace icq;

namespace {

// Counts failed checks across every group; main turns any nonzero count into exit status 1.
int failures = 0;

// Reports a failed check on stderr and carries on, so one run lists every failure rather than
// stopping at the first.
void Check(bool ok, const char* what) {
  if (!ok) {
    ++failures;
    std::fprintf(stderr, "FAILED: %s\n", what);
  }
}

// Formats bytes as uppercase two-digit hex separated by single spaces, e.g. {0x2A, 0x02} gives "2A
// 02"; every expected packet image below is written in this form.
std::string Hex(const std::uint8_t* data, std::size_t size) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < size; ++i) {
    if (i) out += ' ';
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}

// Covers Data up to Len: after writes Len is the count of bytes put, and during reads it is the
// read position, which the checks below rely on.
std::string Hex(const TPacketBuffer& Buf) { return Hex(Buf.Data, Buf.Len); }

void PrimitiveCases() {
  TPacketBuffer b;
  PktReset(b);
  // The size argument picks how many low-order bytes are written, so 0x12345678 at size 2 gives 56
  // 78 big-endian and 78 56 little-endian, and at size 1 gives 78.
  PktPutBE(b, 0x12345678, 2);
  PktPutLE(b, 0x12345678, 2);
  PktPutBE(b, 0x12345678, 1);
  Check(Hex(b) == "56 78 78 56 78", "PktPutBE/PktPutLE sizes");

  PktReset(b);
  // The little-endian length counts the trailing zero, so "ab" becomes 03 00 61 62 00, while the
  // empty string is written as a bare 00 00 with no terminator.
  PktPutLNTS(b, "");
  PktPutLNTS(b, "ab");
  Check(Hex(b) == "00 00 03 00 61 62 00", "PktPutLNTS");

  PktReset(b);
  // Only the low byte of the length is stored (300 & 0xFF = 0x2C), yet all 300 bytes are written,
  // giving Len 301.
  PktPutStr8(b, std::string(300, 'x'));
  Check(b.Len == 301 && b.Data[0] == 0x2C, "PktPutStr8 of 300 bytes");

  PktReset(b);
  // The number is written as decimal text after a one-byte length: ten digits, so 0A followed by
  // the digits' ASCII codes.
  PktPutUin8(b, 4294967295u);
  Check(Hex(b) == "0A 34 32 39 34 39 36 37 32 39 35", "PktPutUin8 of 4294967295");

  std::uint16_t seq = 0x1234;
  // PktPutFlap starts the buffer again from its first byte, so the number bytes above are gone,
  // and it advances seq; PktFinishFlap then fills the length field with the 10 SNAC bytes, giving
  // 00 0A.
  PktPutFlap(b, 2, seq);
  PktPutSnac(b, 1, 6, 0, 0);
  PktFinishFlap(b);
  Check(Hex(b) == "2A 02 12 34 00 0A 00 01 00 06 00 00 00 00 00 00" && seq == 0x1235, "FLAP and SNAC frame");
  seq = 65535;
  // Sequence 65535 is written as FF FF and then wraps to 0.
  PktPutFlap(b, 1, seq);
  Check(b.Data[2] == 0xFF && b.Data[3] == 0xFF && seq == 0, "sequence wraps");

  // Fills the whole buffer so reads near the end see real bytes; the checks show an integer read
  // may end at 8104 but not past it, and a refused read returns 0 without moving Len.
  for (std::size_t i = 0; i < PacketCapacity; ++i) b.Data[i] = static_cast<std::uint8_t>(i);
  b.End = PacketCapacity;
  b.Len = 8101;
  Check(PktGetBE(b, 4) == 0 && b.Len == 8101, "integer read past the bound");
  b.Len = 8100;
  PktGetBE(b, 4);
  Check(b.Len == 8104, "integer read at the bound");
  b.Len = 8095;
  // A string read that would cross the bound is shortened rather than refused: 10 bytes asked from
  // 8095 yield 6 and leave Len at 8101.
  Check(PktGetStr(b, 10).size() == 6 && b.Len == 8101, "string read across the bound");

  const std::uint8_t lnts[] = {0x04, 0x00, 'a', 'b', 'c', 0x00};
  // PktLoad puts the received bytes in and restarts reading at position 0, so the Len values below
  // count from the start.
  PktLoad(b, lnts, sizeof lnts);
  // The length 4 includes the terminator, which is consumed but not returned.
  Check(PktGetLNTS(b) == "abc" && b.Len == 6, "PktGetLNTS");
  const std::uint8_t s16[] = {0x00, 0x03, 'a', 'b', 'c'};
  PktLoad(b, s16, sizeof s16);
  Check(PktGetStr16(b) == "abc", "PktGetStr16");
  const std::uint8_t s32[] = {0x03, 0x00, 0x00, 0x00, 'a', 'b', 'c'};
  PktLoad(b, s32, sizeof s32);
  Check(PktGetStr32LE(b) == "abc", "PktGetStr32LE");
  const std::uint8_t snac[] = {0, 1, 0, 3, 0, 0, 0, 0, 0, 0};
  PktLoad(b, snac, sizeof snac);
  TSnacHeader h;
  PktGetSnac(b, h);
  Check(h.Family == 1 && h.SubType == 3 && b.Len == SnacHeaderSize, "PktGetSnac");
  const std::uint8_t lntsEmpty[] = {0x01, 0x00, 0x00};
  PktLoad(b, lntsEmpty, sizeof lntsEmpty);
  Check(PktGetLNTS(b).empty() && b.Len == 3, "PktGetLNTS of a terminator alone");
  // Type 5 with a two-byte big-endian length 0x012C = 300; skipping moves past 4 + 300 = 304
  // bytes, unlike the one-byte length of PktPutStr8.
  std::vector<std::uint8_t> tlv = {0x00, 0x05, 0x01, 0x2C};
  tlv.resize(4 + 300, 'v');
  PktLoad(b, tlv.data(), tlv.size());
  std::uint16_t type = 0;
  PktSkipTLV(b, type);
  Check(type == 5 && b.Len == 304, "PktSkipTLV of a 300-byte value");
  // Only three bytes arrive although the length byte says 5: the string stops at the received end
  // with "ab", and a further read yields 0.
  const std::uint8_t cut[] = {0x05, 'a', 'b'};
  PktLoad(b, cut, sizeof cut);
  Check(PktGetStr8(b) == "ab" && PktGetBE(b, 1) == 0, "reads stop at the received end");
}

void TextCases() {
  Check(NumToStr(0) == "0" && NumToStr(4294967295LL) == "4294967295", "NumToStr");
  // Leading spaces and a sign are accepted, "$" and "0x" mark hex, parsing stops at the first
  // non-digit ("12ab" gives 12), and text with no digits gives 0.
  Check(StrToNum("5190") == 5190 && StrToNum("  -12") == -12 && StrToNum("$1F") == 31 && StrToNum("0x1F") == 31 &&
            StrToNum("12ab") == 12 && StrToNum("abc") == 0 && StrToNum("") == 0,
        "StrToNum");
  // Two hex digits in either case; "e9" is 14 * 16 + 9 = 233.
  Check(HexToInt("e9") == 233 && HexToInt("0a") == 10 && HexToInt("E9") == 233, "HexToInt");
  std::string pw = "secret";
  MaskPassword(pw);
  Check(pw != "secret", "MaskPassword changes the text");
  // Masking is its own inverse, so a second application restores the text.
  MaskPassword(pw);
  Check(pw == "secret", "MaskPassword twice");

  std::vector<std::string> list;
  // Fields are split at byte FE; the first field is the pair count, then numbers and names
  // alternate and come out joined as "number=name".
  ParseContactPairs("2\xFE" "111\xFE" "Ann\xFE" "222\xFE" "Bob\xFE", list);
  Check(list == std::vector<std::string>{"111=Ann", "222=Bob"}, "ParseContactPairs");

  Check(RtfToText("plain") == "plain" && RtfToText("").empty(), "RtfToText of plain text");
  // Control words and the font table group are dropped, and \par becomes CR LF.
  Check(RtfToText("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\pard\\f0\\fs20 Hello world\\par\n}") == "Hello world\r\n",
        "RtfToText of a message");
  // A \'hh escape becomes the single byte it names.
  Check(RtfToText("{\\rtf1\\f0 caf\\'e9 au lait\\par}") == "caf\xE9 au lait\r\n", "RtfToText escape");
  Check(RtfToText("{\\rtf1 word").empty(), "RtfToText drops a last word without delimiter");
  Check(RtfToText("{\\rtf1\\pard Hello\\par}") == "\r\nd Hello\r\n", "RtfToText of a pard with text");
  std::vector<std::string> none;
  // Neither text without a separator nor a count with too few fields adds anything to the list.
  ParseContactPairs("no separator", none);
  ParseContactPairs("2\xFE" "1", none);
  Check(none.empty(), "ParseContactPairs without pairs");
  // A complete two-byte sequence is folded into one byte (C3 A9 to E9), a cut lead byte at the end
  // is dropped, and a stray continuation byte passes through unchanged.
  Check(Utf8ToAnsi("A\xC3\xA9" "B") == "A\xE9" "B" && Utf8ToAnsi("A\xC3") == "A" && Utf8ToAnsi("A\xA9") == "A\xA9",
        "Utf8ToAnsi");
  // Returns the text between the opening and closing tag; without a closing tag the result is
  // empty.
  Check(XmlTagValue("text", "<text>hi</text>") == "hi" && XmlTagValue("text", "<text>hi").empty(), "XmlTagValue");
}

void TableCases() {
  Check(StatusName(0) == "Online" && StatusName(0x10001) == "Away" && StatusName(0x20000001) == "Away" &&
            StatusName(0x10000100) == "Invisible" && StatusName(0x80001) == "Online",
        "StatusName");
  // Lookups tell an explicit "Unknown" entry (9999, 255) apart from codes with no entry, which
  // give an empty string.
  Check(CountryName(9999) == "Unknown" && CountryName(2).empty() &&
            CountryName(389) == "F.Y.R.O.M. (Former Yugoslav Republic of Macedonia)",
        "CountryName");
  Check(LanguageName(255) == "Unknown" && LanguageName(73).empty(), "LanguageName");
  Check(OccupationName(17) == "Medical/Health" && OccupationName(18).empty(), "OccupationName");
  Check(InterestName(100) == "Art" && InterestName(150) == "Home automation" && InterestName(151).empty(),
        "InterestName");
  Check(BackgroundName(399) == "Other" && AffiliationName(299) == "Other" && AffiliationName(219).empty(),
        "BackgroundName and AffiliationName");
}

void RequestCases() {
  TPacketBuffer b;
  std::uint16_t seq = 0x0102;
  BuildRateInfoRequest(b, seq);
  // Same bytes as the rate request frame in PrimitiveCases, here with sequence 01 02, which then
  // advances to 0x0103.
  Check(Hex(b) == "2A 02 01 02 00 0A 00 01 00 06 00 00 00 00 00 00" && seq == 0x0103, "BuildRateInfoRequest");
  BuildFamilyVersions(b, seq);
  // Len 56 is the 6-byte FLAP header plus the 50 bytes that its length field at Data[4..5] (00 32)
  // gives.
  Check(b.Len == 56 && b.Data[4] == 0x00 && b.Data[5] == 0x32, "BuildFamilyVersions");
  BuildRateAck(b, seq);
  Check(b.Len == 26, "BuildRateAck");
  BuildSetCapabilities(b, seq);
  // Offset 16 is past the 6-byte FLAP and 10-byte SNAC headers; a TLV of type 5 and length 0x40
  // there makes 16 + 4 + 64 = 84.
  Check(b.Len == 84 && Hex(b.Data + 16, 4) == "00 05 00 40", "BuildSetCapabilities");
  BuildClientReady(b, seq);
  Check(b.Len == 96, "BuildClientReady");
  BuildSetStatus(b, 0, 0, 0, 0, 0, seq);
  // Byte 42 of the frame follows the proxy argument: 0x04 for 0 and 0x02 for proxy type 2.
  Check(b.Len == 71 && b.Data[16 + 8 + 6 + 4 + 8] == 0x04, "BuildSetStatus without proxy");
  BuildSetStatus(b, 0, 0, 0, 0, 2, seq);
  Check(b.Data[16 + 8 + 6 + 4 + 8] == 0x02, "BuildSetStatus through a proxy");

  std::uint16_t meta = 0;
  BuildMetaRequest(b, 12345678, 0x3C, nullptr, 0, seq, meta);
  // After TLV 1 of length 10 come a little-endian length 8, the number 12345678 as 4E 61 BC 00,
  // the command 3C 00 and 00 00; each call advances meta by one.
  Check(Hex(b.Data + 16, b.Len - 16) == "00 01 00 0A 08 00 4E 61 BC 00 3C 00 00 00" && meta == 1,
        "BuildMetaRequest offline messages");
  meta = 2;
  BuildMetaRequest(b, 1, 0x3C, nullptr, 0, seq, meta);
  // Data + 12 is the SNAC request id: with meta 2 it reads 00 01 00 02, with meta 5 all zero.
  Check(Hex(b.Data + 12, 4) == "00 01 00 02" && meta == 3, "BuildMetaRequest with sequence 2");
  meta = 5;
  BuildMetaRequest(b, 1, 0x3C, nullptr, 0, seq, meta);
  Check(Hex(b.Data + 12, 4) == "00 00 00 00" && meta == 6, "BuildMetaRequest with sequence 5");

  const std::vector<std::string> none;
  BuildVisibleList(b, none, seq);
  // No entries leave only the 16 header bytes.
  Check(b.Len == 16, "BuildVisibleList of an empty list");
  const std::vector<std::string> two = {"1234", "56789"};
  BuildVisibleList(b, two, seq);
  // Each number goes in as a one-byte length and its digits, so "1234" gives 04 31 32 33 34.
  Check(Hex(b.Data + 16, b.Len - 16) == "04 31 32 33 34 05 35 36 37 38 39", "BuildVisibleList entries");

  BuildAuthReply(b, 1, 0, "no", seq);
  // With flag 0 the reason follows with a two-byte length; with flag 1 the text is left out and
  // only empty fields follow.
  Check(Hex(b.Data + 18, b.Len - 18) == "00 00 02 6E 6F 00 00", "BuildAuthReply refusal");
  BuildAuthReply(b, 1, 1, "ignored", seq);
  Check(Hex(b.Data + 18, b.Len - 18) == "01 00 00 00 00", "BuildAuthReply grant drops the reason");

  const std::uint16_t before = seq;
  BuildEmptyChannel1Frame(b, seq);
  // Six bytes, channel 1 and a zero length, with the sequence still advanced.
  Check(b.Len == 6 && b.Data[1] == 1 && b.Data[4] == 0 && b.Data[5] == 0 && seq == before + 1,
        "BuildEmptyChannel1Frame");
}

void SplitterCases() {
  // A frame and the start of the next in one piece, then the rest: frames come whole.
  const std::uint8_t stream[] = {0x2A, 0x02, 0x00, 0x07, 0x00, 0x01, 0x41, 0x2A, 0x01, 0x00, 0x08, 0x00, 0x00};
  TFlapSplitter splitter;
  std::size_t used = 0;
  // The first 9 bytes hold a 7-byte frame (6 header bytes plus the length-1 body 41) and two bytes
  // of the next; Feed returns after one frame with used 7, so the caller must feed the rest again.
  Check(splitter.Feed(stream, 9, used) == TFlapStatus::Frame && used == 7, "TFlapSplitter first frame");
  Check(splitter.Header().Channel == 2 && splitter.Header().Sequence == 7 && splitter.Data()[0] == 0x41,
        "TFlapSplitter first frame's header and data");
  // Both header bytes are taken in (used 2) and kept until the header is complete.
  Check(splitter.Feed(stream + 7, 2, used) == TFlapStatus::NeedMore && used == 2, "TFlapSplitter part of a header");
  // The last four bytes complete a header of length 0, which still counts as a whole frame.
  Check(splitter.Feed(stream + 9, 4, used) == TFlapStatus::Frame && splitter.Header().Length == 0,
        "TFlapSplitter empty frame");
  const std::uint8_t tooLong[] = {0x2A, 0x02, 0x00, 0x01, 0x20, 0x01};
  // Length 0x2001 = 8193 is over the 8192 limit; the header stays readable after TooLong.
  Check(splitter.Feed(tooLong, sizeof tooLong, used) == TFlapStatus::TooLong && splitter.Header().Length == 8193,
        "TFlapSplitter length over 8192");
}

}  // namespace

int main() {
  SplitterCases();
  PrimitiveCases();
  TextCases();
  TableCases();
  RequestCases();
  if (failures == 0) std::puts("toolkit: all checks passed");
  return failures == 0 ? 0 : 1;
}
