// The server's protocol pieces on their own: the frame splitter fed whole, byte by byte and
// cut at every length; the request parsers on cut input; cookies and rate limits over time.
#include "tests/server/ServerFixture.h"

#include "tools/server/Cookies.h"
#include "tools/server/Frames.h"
#include "tools/server/Md5Login.h"
#include "tools/server/RateLimiter.h"
#include "tools/server/Requests.h"

#include "icqworks/TextHelpers.h"

#include <gtest/gtest.h>

namespace servertest {
namespace {

using namespace icq::server;

/// Feeds Stream in pieces of Piece bytes; returns the frames seen as "channel:data" and
/// "malformed" at the end when the stream was given up.
std::vector<std::string> Split(std::string_view Stream, std::size_t Piece) {
  TFrameSplitter splitter;
  std::vector<std::string> seen;
  for (std::size_t at = 0; at < Stream.size(); at += Piece) {
    splitter.Append(Stream.substr(at, Piece));
    TFrame frame;
    TFrameStatus status;
    while ((status = splitter.Next(frame)) == TFrameStatus::Frame) {
      seen.push_back(std::to_string(frame.Channel) + ":" + std::string(frame.Data));
    }
    if (status == TFrameStatus::Malformed) {
      seen.push_back("malformed");
      return seen;
    }
  }
  return seen;
}

TEST(FrameSplitter, GivesTheSameFramesWhateverThePieces) {
  const std::string big(MaxFrameData, 'b');
  const struct {
    std::string Stream;
    std::vector<std::string> Frames;
  } cases[] = {
      {Flap(1, 7, "abcd") + Flap(2, 8, "") + Flap(5, 9, "k"), {"1:abcd", "2:", "5:k"}},
      {Flap(2, 1, big), {"2:" + big}},
      {Flap(1, 1, "ok") + "\x2B" + std::string(5, '\0'), {"1:ok", "malformed"}},
      {Flap(1, 1, "ok") + std::string("\x2A\x02\x00\x01\x1F\xFB", 6), {"1:ok", "malformed"}},  // 8187 bytes
      {Flap(0, 1, "x"), {"malformed"}},
      {Flap(6, 1, "x"), {"malformed"}},
      {Flap(2, 1, "whole") + std::string("\x2A\x02\x00", 3), {"2:whole"}},  // a header still to come
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Split(c.Stream, c.Stream.size()), c.Frames);
    EXPECT_EQ(Split(c.Stream, 1), c.Frames);
    for (std::size_t cut = 1; cut < c.Stream.size() && cut < 64; ++cut) {
      TFrameSplitter splitter;
      std::vector<std::string> seen;
      for (const std::string_view part : {std::string_view(c.Stream).substr(0, cut), std::string_view(c.Stream).substr(cut)}) {
        splitter.Append(part);
        TFrame frame;
        TFrameStatus status;
        while ((status = splitter.Next(frame)) == TFrameStatus::Frame) {
          seen.push_back(std::to_string(frame.Channel) + ":" + std::string(frame.Data));
        }
        if (status == TFrameStatus::Malformed) {
          seen.push_back("malformed");
          break;
        }
      }
      EXPECT_EQ(seen, c.Frames) << "cut at " << cut;
    }
  }
}

std::string RegistrationBody(std::string_view Password, bool Terminated = true) {
  std::string block = std::string("\x00\x00\x00\x00\x28\x00\x03\x00", 8) + std::string(8, '\0') +
                      std::string("\x9E\x27\x00\x00\x9E\x27\x00\x00", 8) + std::string(16, '\0');
  const std::size_t counted = Password.empty() ? 0 : Password.size() + 1;
  block += static_cast<char>(counted & 0xFF);
  block += static_cast<char>(counted >> 8);
  block += Password;
  if (!Password.empty() && Terminated) block += '\0';
  if (!Password.empty() && !Terminated) block += 'X';
  block += std::string("\x9E\x27\x00\x00\x00\x00\x03\x02", 8);
  return Tlv(1, block);
}

TEST(RequestParsers, ReadOnlyWhatTheRequestHolds) {
  TRegistrationRequest registration;
  ASSERT_TRUE(ParseRegistrationRequest(RegistrationBody("pw"), registration));
  EXPECT_EQ(registration.Password, "pw");
  ASSERT_TRUE(ParseRegistrationRequest(RegistrationBody(""), registration));
  EXPECT_EQ(registration.Password, "");
  EXPECT_FALSE(ParseRegistrationRequest(RegistrationBody("pw", false), registration));
  // Every cut of a valid body short of the password's end fails rather than reading on.
  const std::string body = RegistrationBody("secret");
  for (std::size_t cut = 0; cut < 4 + 42 + 7; ++cut) {
    EXPECT_FALSE(ParseRegistrationRequest(std::string_view(body).substr(0, cut), registration)) << cut;
  }

  std::string masked = "pässword-longer-than-sixteen";
  icq::MaskPassword(masked);
  const std::string version("\x00\x00\x00\x01", 4);
  TLoginRequest login;
  ASSERT_TRUE(ParseLoginRequest(version + Tlv(1, "4294967295") + Tlv(2, masked) + Tlv(3, "id"), login));
  EXPECT_EQ(login.UIN, 4294967295u);
  EXPECT_EQ(login.Password, "pässword-longer-than-sixteen");
  for (const std::string& bad : {version + Tlv(1, "4294967296") + Tlv(2, ""), version + Tlv(1, "0") + Tlv(2, ""),
                                 version + Tlv(1, "-1") + Tlv(2, ""), version + Tlv(2, "x"),
                                 std::string("\x00\x00\x00\x02", 4) + Tlv(1, "1") + Tlv(2, ""),
                                 version + Tlv(1, "1") + Tlv(2, "abc").substr(0, 6)}) {
    EXPECT_FALSE(ParseLoginRequest(bad, login));
  }

  std::string cookie;
  EXPECT_TRUE(ParseCookieRequest(version + Tlv(6, std::string("\x00\xFF", 2)), cookie));
  EXPECT_EQ(cookie, std::string("\x00\xFF", 2));
  EXPECT_FALSE(ParseCookieRequest(version + Tlv(5, "x"), cookie));

  std::vector<std::uint32_t> uins;
  EXPECT_TRUE(ParseUinList("\x03" "111" "\x02" "ab" "\x01" "7", uins));
  EXPECT_EQ(uins, (std::vector<std::uint32_t>{111, 7}));
  EXPECT_FALSE(ParseUinList("\x05" "12", uins));
}

TEST(RequestParsers, Md5LoginNeedsTheNumberAndAWholeHash) {
  const std::string hash(16, '\x5A');
  const struct {
    const char* Name;
    std::string Body;
    bool Ok;
    bool OverMd5;
  } cases[] = {
      {"hash over the password", Tlv(1, "100000") + Tlv(0x25, hash), true, false},
      {"hash over its MD5, other TLVs between", Tlv(3, "client") + Tlv(1, "100000") + Tlv(0x4C, "") + Tlv(0x25, hash),
       true, true},
      {"no hash", Tlv(1, "100000") + Tlv(0x4C, ""), false, false},
      {"short hash", Tlv(1, "100000") + Tlv(0x25, hash.substr(1)), false, false},
      {"no number", Tlv(0x25, hash), false, false},
      {"not a number", Tlv(1, "10x") + Tlv(0x25, hash), false, false},
  };
  for (const auto& c : cases) {
    TMd5LoginRequest request;
    EXPECT_EQ(ParseMd5LoginRequest(c.Body, request), c.Ok) << c.Name;
    if (!c.Ok) continue;
    EXPECT_EQ(request.UIN, 100000u) << c.Name;
    EXPECT_EQ(request.Hash, hash) << c.Name;
    EXPECT_EQ(request.OverPasswordMd5, c.OverMd5) << c.Name;
  }
  // Cut anywhere inside its last TLV, a request fails rather than reading on.
  const std::string body = Tlv(1, "100000") + Tlv(0x25, hash);
  for (std::size_t cut = 10; cut < body.size(); ++cut) {
    TMd5LoginRequest request;
    EXPECT_FALSE(ParseMd5LoginRequest(std::string_view(body).substr(0, cut), request)) << cut;
  }
  std::uint32_t uin = 0;
  EXPECT_TRUE(ParseKeyRequest(Tlv(1, "4294967295"), uin));
  EXPECT_EQ(uin, 4294967295u);
  for (const std::string& bad : {Tlv(1, "0"), Tlv(2, "100000"), Tlv(1, "100000").substr(0, 9), std::string()})
    EXPECT_FALSE(ParseKeyRequest(bad, uin));
}

TEST(Cookies, AreGoodOnceAndOnlyForAMinute) {
  TCookieJar jar;
  const auto now = TCookieJar::TClock::now();
  const std::string first = jar.Issue(100000, now);
  const std::string second = jar.Issue(100001, now);
  EXPECT_EQ(first.size(), TCookieJar::CookieSize);
  EXPECT_NE(first, second);
  EXPECT_EQ(jar.Redeem(first, now + std::chrono::seconds(59)), 100000u);
  EXPECT_EQ(jar.Redeem(first, now + std::chrono::seconds(59)), std::nullopt);
  EXPECT_EQ(jar.Redeem(second, now + std::chrono::seconds(60)), std::nullopt);
  EXPECT_EQ(jar.Size(), 0u);
}

TEST(RateLimits, CountPerAddressWithinTheWindow) {
  TRateLimiter limiter(2, std::chrono::hours(1));
  const auto now = TRateLimiter::TClock::now();
  EXPECT_TRUE(limiter.Allow("a", now));
  EXPECT_TRUE(limiter.Allow("a", now + std::chrono::minutes(1)));
  EXPECT_FALSE(limiter.Allow("a", now + std::chrono::minutes(2)));
  EXPECT_TRUE(limiter.Allow("b", now + std::chrono::minutes(2)));
  EXPECT_TRUE(limiter.Allow("a", now + std::chrono::minutes(60)));
  EXPECT_FALSE(limiter.Allow("a", now + std::chrono::minutes(60)));
}

}  // namespace
}  // namespace servertest
