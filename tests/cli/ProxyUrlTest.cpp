// Tests of the proxy URLs that caldrin-cli takes.
#include "tools/common/ProxyUrl.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using icq::common::ParseProxyUrl;

TEST(CliProxyUrl, AcceptedForms) {
  struct Case {
    const char* url;
    int type;
    bool resolve;
    const char* host;
    int port;
    bool auth;
    std::string user;
    std::string password;
  };
  const Case cases[] = {
      {"socks4://127.0.0.1:1080", 1, false, "127.0.0.1", 1080, false, "", ""},
      {"socks4a://proxy.example:9999", 1, true, "proxy.example", 9999, false, "", ""},
      {"socks4://alice@10.1.2.3:1", 1, false, "10.1.2.3", 1, true, "alice", ""},
      {"socks5://127.0.0.1:1080", 2, false, "127.0.0.1", 1080, false, "", ""},
      {"socks5h://localhost:65535/", 2, true, "localhost", 65535, false, "", ""},
      {"socks5://bob:secret@proxy:1080", 2, false, "proxy", 1080, true, "bob", "secret"},
      {"socks5://bob@proxy:1080", 2, false, "proxy", 1080, true, "bob", ""},
      {"socks5://bob:@proxy:1080", 2, false, "proxy", 1080, true, "bob", ""},
      {"SOCKS5H://proxy", 2, true, "proxy", 1080, false, "", ""},
      // Percent-encoding, and the last "@" ends the user part.
      {"socks5://a%40b:p%3As%25%00x@proxy:1", 2, false, "proxy", 1, true, "a@b", std::string("p:s%\0x", 6)},
      {"socks5://u:p@ss@proxy:1", 2, false, "proxy", 1, true, "u", "p@ss"},
  };
  for (const auto& c : cases) {
    std::string error;
    auto s = ParseProxyUrl(c.url, error);
    ASSERT_TRUE(s.has_value()) << c.url << ": " << error;
    EXPECT_EQ(s->ProxyType, c.type) << c.url;
    EXPECT_EQ(s->ProxyResolve, c.resolve) << c.url;
    EXPECT_EQ(s->ProxyHost, c.host) << c.url;
    EXPECT_EQ(s->ProxyPort, c.port) << c.url;
    EXPECT_EQ(s->ProxyAuth, c.auth) << c.url;
    EXPECT_EQ(s->ProxyUser, c.user) << c.url;
    EXPECT_EQ(s->ProxyPassword, c.password) << c.url;
  }
}

TEST(CliProxyUrl, RefusedForms) {
  struct Case {
    const char* url;
    const char* error;  // a part of the message
  };
  const Case cases[] = {
      {"http://proxy:8080", "does not begin with"},
      {"socks6://proxy:1", "does not begin with"},
      {"socks5:/proxy:1", "does not begin with"},
      {"proxy:1080", "does not begin with"},
      {"socks5://", "host name is missing"},
      {"socks5://:1080", "host name is missing"},
      {"socks5://proxy:0", "port \"0\""},
      {"socks5://proxy:65536", "port \"65536\""},
      {"socks5://proxy:http", "port \"http\""},
      {"socks5://proxy:1080/path", "no path"},
      {"socks5://proxy:1080?x", "no path"},
      {"socks5://[::1]:1080", "not a host name"},
      {"socks5://@proxy:1", "user name is empty"},
      {"socks5://:pw@proxy:1", "user name is empty"},
      {"socks5://u%4:p@proxy:1", "percent-encoding"},
      {"socks5://u:p%zz@proxy:1", "percent-encoding"},
      {"socks4://u:p@proxy:1", "no password"},
      {"socks4://a%00b@proxy:1", "byte 0"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(ParseProxyUrl(c.url, error).has_value()) << c.url;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.url << ": " << error;
  }
}

}  // namespace
