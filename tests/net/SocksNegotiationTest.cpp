// The SOCKS negotiation driven directly, without a socket: one table of proxy scripts, each
// fed whole, one byte at a time, and cut in two at every length.
#include "net/SocksNegotiation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using icq::TSocksNegotiation;
using TResult = TSocksNegotiation::TResult;

/// Bytes from hex text ("05 01 00"); spaces are ignored.
std::string Hex(std::string_view Text) {
  // Pairs hex digits into bytes: high holds the first digit of a pair, or -1 while none is
  // pending. For example "7f" gives 7 * 16 + 15 = 127. A digit left without a partner at the end
  // is dropped.
  std::string out;
  int high = -1;
  for (char c : Text) {
    if (c == ' ') continue;
    // OR-ing with 0x20 lowers an upper-case letter, so 'A' and 'a' both map to 10. Only digits,
    // spaces and the letters a to f are expected here.
    const int v = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<char>(high * 16 + v));
      high = -1;
    }
  }
  return out;
}

// One row of the table: the proxy settings and destination, the exact requests the negotiation
// must produce, the whole reply stream, and the end state it must reach.
struct Vector {
  const char* Name;
  // Rows named Socks4 use 1 and rows named Socks5 use 2.
  std::uint8_t Type;
  bool Auth;
  bool Resolve;
  std::string User;
  std::string Password;
  std::string Host;
  std::vector<std::string> Requests;  // every request, in order
  std::string Replies;                // everything the proxy answers, in order
  std::string Outcome;                // "granted", or "refused:" and the message
  bool ProxyDone;                     // the proxy kind no longer applies afterwards
};

// Lets googletest print a failing row by its name instead of dumping every field.
void PrintTo(const Vector& V, std::ostream* Out) { *Out << V.Name; }

// Goes out big-endian, so every request in the table ends its port field with the bytes 12 34.
constexpr std::uint16_t DestPort = 0x1234;
const std::string Socks4Grant = Hex("00 5a 00 00 00 00 00 00");
const std::string Socks5Grant = Hex("05 00 00 01 00 00 00 00 00 00");
const std::string Socks5ConnectIPv4 = Hex("05 01 00 01 7f 00 00 01 12 34");
// Each field carries a length prefix: 05 for the five bytes of "alice" and 06 for the six of
// "secret".
const std::string Socks5AuthAlice = Hex("01 05") + "alice" + Hex("06") + "secret";
/// What the destination sends right behind the grant.
const std::string Behind = "HELLO";

// A row with an empty Requests list is refused by Start itself, before anything is sent. SOCKS4
// rows keep ProxyDone true even on a refusal, while SOCKS5 refusals leave it false.
std::vector<Vector> Vectors() {
  return {
      {"Socks4NoAuthSendsEmptyUserId", 1, false, false, "alice", "", "127.0.0.1",
       {Hex("04 01 12 34 7f 00 00 01 00")}, Socks4Grant, "granted", true},
      {"Socks4AuthSendsUserId", 1, true, false, "alice", "", "127.0.0.1",
       {Hex("04 01 12 34 7f 00 00 01") + "alice" + Hex("00")}, Socks4Grant, "granted", true},
      {"Socks4aSendsUserIdThenName", 1, true, true, "alice", "", "icq.example",
       {Hex("04 01 12 34 00 00 00 01") + "alice" + Hex("00") + "icq.example" + Hex("00")}, Socks4Grant,
       "granted", true},
      {"Socks4OtherReplyBytesIgnored", 1, false, false, "", "", "127.0.0.1", {Hex("04 01 12 34 7f 00 00 01 00")},
       Hex("ff 5a 01 02 03 04 05 06"), "granted", true},
      {"Socks4Refused91", 1, false, false, "", "", "127.0.0.1", {Hex("04 01 12 34 7f 00 00 01 00")},
       Hex("00 5b 00 00 00 00 00 00"), "refused:SOCKS4 server cannot connect to remote server", true},
      {"Socks4UserIdTooLong", 1, true, false, std::string(248, 'u'), "", "127.0.0.1", {}, "",
       "refused:SOCKS4 user id (ProxyUser) is longer than 247 bytes", false},
      {"Socks5NoAuthIPv4", 2, false, false, "", "", "127.0.0.1", {Hex("05 01 00"), Socks5ConnectIPv4},
       Hex("05 00") + Socks5Grant, "granted", true},
      {"Socks5NoAuthName", 2, false, true, "", "", "icq.example",
       {Hex("05 01 00"), Hex("05 01 00 03 0b") + "icq.example" + Hex("12 34")}, Hex("05 00") + Socks5Grant,
       "granted", true},
      {"Socks5UserPassword", 2, true, false, "alice", "secret", "127.0.0.1",
       {Hex("05 01 02"), Socks5AuthAlice, Socks5ConnectIPv4}, Hex("05 02 01 00") + Socks5Grant, "granted", true},
      {"Socks5Method2WhileAuthOff", 2, false, false, "alice", "secret", "127.0.0.1",
       {Hex("05 01 00"), Socks5AuthAlice, Socks5ConnectIPv4}, Hex("05 02 01 00") + Socks5Grant, "granted", true},
      {"Socks5Method0WhileAuthSet", 2, true, false, "alice", "secret", "127.0.0.1",
       {Hex("05 01 02"), Socks5ConnectIPv4}, Hex("05 00") + Socks5Grant, "granted", true},
      {"Socks5Method1TakenAs0", 2, false, false, "", "", "127.0.0.1", {Hex("05 01 00"), Socks5ConnectIPv4},
       Hex("05 01") + Socks5Grant, "granted", true},
      {"Socks5Method255", 2, false, false, "", "", "127.0.0.1", {Hex("05 01 00")}, Hex("05 ff"),
       "refused:Auth methods are not supported by SOCKS5 server", false},
      {"Socks5AuthAnswer11", 2, true, false, "alice", "secret", "127.0.0.1", {Hex("05 01 02"), Socks5AuthAlice},
       Hex("05 02 01 01"), "refused:SOCKS5 server cannot authenticate us", false},
      {"Socks5ConnectAnswer5", 2, false, false, "", "", "127.0.0.1", {Hex("05 01 00"), Socks5ConnectIPv4},
       Hex("05 00 05 05 00 01 00 00 00 00 00 00"), "refused:SOCKS5 server cannot connect to remote server", false},
      {"Socks5ConnectAnswerWrongVersion", 2, false, false, "", "", "127.0.0.1",
       {Hex("05 01 00"), Socks5ConnectIPv4}, Hex("05 00 04 00 00 01 00 00 00 00 00 00"),
       "refused:SOCKS5 server cannot connect to remote server", false},
      {"Socks5Method2WithOverLongUser", 2, false, false, std::string(256, 'u'), "", "127.0.0.1",
       {Hex("05 01 00")}, Hex("05 02"), "refused:SOCKS5 user name (ProxyUser) is longer than 255 bytes", false},
      {"Socks5NameTooLong", 2, false, true, "", "", std::string(250, 'h'), {Hex("05 01 00")}, Hex("05 00"),
       "refused:Destination host name (Host) is longer than 249 bytes, the most a SOCKS5 proxy can be sent",
       false},
  };
}

// What one Drive observed, compared field by field in Check.
struct Run {
  std::vector<std::string> Requests;
  std::string Outcome;
  std::string After;  // the bytes behind a grant
  bool ProxyDone = false;
};

/// Feeds Stream in the pieces that Cuts describe (the lengths of all pieces but the last),
/// each piece in a buffer of exactly its size, so that a read past it is caught.
Run Drive(const Vector& V, const std::string& Stream, const std::vector<std::size_t>& Cuts) {
  icq::TProxySettings settings;
  settings.ProxyType = V.Type;
  settings.ProxyAuth = V.Auth;
  settings.ProxyResolve = V.Resolve;
  settings.ProxyUser = V.User;
  settings.ProxyPassword = V.Password;
  TSocksNegotiation n;
  Run run;
  // Maps each result to the record: Send takes the request now ready in n.Request(), Granted and
  // Refused fix the outcome, and NeedMore changes nothing.
  auto act = [&](TResult Result) {
    if (Result == TResult::Send) run.Requests.push_back(n.Request());
    if (Result == TResult::Granted) run.Outcome = "granted";
    if (Result == TResult::Refused) run.Outcome = "refused:" + n.Message();
  };
  // Start may already return Refused, as the over-long SOCKS4 user id does, and then no request is
  // recorded.
  act(n.Start(settings, V.Host, DestPort));

  // With Cuts {3} and a 13-byte stream the pieces are 3 and 10 bytes. With no cuts the whole
  // stream is one piece.
  std::vector<std::string> pieces;
  std::size_t at = 0;
  for (std::size_t cut : Cuts) {
    pieces.push_back(Stream.substr(at, cut));
    at += cut;
  }
  pieces.push_back(Stream.substr(at));
  for (const std::string& piece : pieces) {
    // A copy sized exactly to the piece, so a read past its end lands outside the allocation.
    std::vector<std::uint8_t> bytes(piece.begin(), piece.end());
    std::uint32_t offset = 0;
    while (offset < bytes.size()) {
      const auto size = static_cast<std::uint32_t>(bytes.size());
      std::uint32_t used = 0;
      // While undecided, each Feed must take at least one byte and no more than it was given, or
      // this loop would spin or skip data. The collected reply must also stay within
      // ProxyReplyCapacity.
      if (run.Outcome.empty()) {
        const TResult result = n.Feed(bytes.data() + offset, size - offset, used);
        EXPECT_LE(n.Collected(), icq::ProxyReplyCapacity);
        EXPECT_TRUE(used > 0 && used <= size - offset);
        offset += used;
        act(result);
        continue;
      }
      // Once granted, the remaining bytes belong to the destination and must not be fed. The rest
      // of this piece goes to After, and later pieces land here too.
      if (run.Outcome == "granted") {
        run.After.append(piece, offset, std::string::npos);
        break;
      }
      // After a refusal every byte is taken and ignored.
      EXPECT_EQ(n.Feed(bytes.data() + offset, size - offset, used), TResult::NeedMore);
      EXPECT_EQ(used, size - offset);
      offset = size;
    }
  }
  run.ProxyDone = n.ProxyDone();
  return run;
}

// Appends Behind to the replies, so a granted row must leave exactly "HELLO" in After. A refused
// row must leave After empty.
void Check(const Vector& V, const std::vector<std::size_t>& Cuts) {
  const Run run = Drive(V, V.Replies + Behind, Cuts);
  // Asserted rather than expected, so the loop below never indexes past run.Requests.
  ASSERT_EQ(run.Requests.size(), V.Requests.size());
  for (std::size_t i = 0; i < V.Requests.size(); ++i) EXPECT_EQ(run.Requests[i], V.Requests[i]) << "request " << i;
  EXPECT_EQ(run.Outcome, V.Outcome);
  EXPECT_EQ(run.After, V.Outcome == "granted" ? Behind : "");
  EXPECT_EQ(run.ProxyDone, V.ProxyDone);
}

class SocksNegotiation : public ::testing::TestWithParam<Vector> {};

TEST_P(SocksNegotiation, Whole) { Check(GetParam(), {}); }

// total - 1 cuts of one byte each give total single-byte pieces. For a SOCKS4 grant that is 8 + 5
// = 13 pieces.
TEST_P(SocksNegotiation, OneByteAtATime) {
  const std::size_t total = GetParam().Replies.size() + Behind.size();
  Check(GetParam(), std::vector<std::size_t>(total - 1, 1));
}

// Every cut from 1 to total - 1 gives two non-empty pieces, so each byte boundary falls between
// two Feed calls once.
TEST_P(SocksNegotiation, CutAtEveryLength) {
  const std::size_t total = GetParam().Replies.size() + Behind.size();
  for (std::size_t cut = 1; cut < total; ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    Check(GetParam(), {cut});
  }
}

// Test names come from Name, so each row's Name must be unique and a valid identifier.
INSTANTIATE_TEST_SUITE_P(Table, SocksNegotiation, ::testing::ValuesIn(Vectors()),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// A second Start must drop the one byte of method reply collected so far. Otherwise "05 00" would
// be read as "05 05" plus a stray byte. The final connect request ends in 00 50, port 80.
TEST(SocksNegotiationState, StartingAgainForgetsAReplyCutOffPartWay) {
  icq::TProxySettings settings;
  settings.ProxyType = icq::ProxySocks5;
  TSocksNegotiation n;
  ASSERT_EQ(n.Start(settings, "127.0.0.1", 80), TResult::Send);
  // The first byte of the two-byte method reply.
  const std::uint8_t half = 5;
  std::uint32_t used = 0;
  EXPECT_EQ(n.Feed(&half, 1, used), TResult::NeedMore);
  EXPECT_EQ(n.Collected(), 1);
  ASSERT_EQ(n.Start(settings, "127.0.0.1", 80), TResult::Send);
  EXPECT_EQ(n.Collected(), 0);
  const std::uint8_t method[] = {5, 0};
  EXPECT_EQ(n.Feed(method, 2, used), TResult::Send);
  EXPECT_EQ(n.Request(), Hex("05 01 00 01 7f 00 00 01 00 50"));
}

// With no Start, Feed swallows the whole grant-shaped buffer and reports NeedMore, and the state
// stays Idle.
TEST(SocksNegotiationState, NothingHappensBeforeAStart) {
  TSocksNegotiation n;
  const std::uint8_t bytes[] = {0, 90, 0, 0, 0, 0, 0, 0};
  std::uint32_t used = 0;
  EXPECT_EQ(n.Feed(bytes, sizeof bytes, used), TResult::NeedMore);
  EXPECT_EQ(used, sizeof bytes);
  EXPECT_EQ(n.Status(), TSocksNegotiation::TStatus::Idle);
}

}  // namespace
