// The real SOCKS servers start, accept on their port and stop.
#include "tests/support/SocksServers.h"

#include <gtest/gtest.h>

namespace {

TEST(SocksServers, DanteAndMicroSocksStartAndStop) {
  icqtest::DanteServer dante;
  ASSERT_TRUE(dante.Start()) << dante.Error();
  icqtest::MicroSocksServer micro("alice", "secret");
  ASSERT_TRUE(micro.Start()) << micro.Error();
  EXPECT_NE(dante.Port(), micro.Port());
  dante.Stop();
  micro.Stop();
  EXPECT_FALSE(dante.Running());
}

}  // namespace
