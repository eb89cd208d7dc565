// The proxy socket through real SOCKS servers started on free loopback ports: Dante for
// SOCKS4 and SOCKS5 without authentication, MicroSocks for SOCKS5 with user and password.
#include "net/MySocket.h"
#include "tests/net/proxy/ProxyEvents.h"
#include "tests/support/EventLoop.h"
#include "tests/support/ScriptedPeer.h"
#include "tests/support/SocksServers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using icqtest::ScriptedPeer;
using icqtest::WaitUntil;
using proxytest::ProxyEvents;

// User and Password are the credentials MicroSocks is started with; UseServer copies the same pair
// onto every socket, so a refusal case that needs them to differ must overwrite ProxyPassword
// after UseServer.
constexpr const char* User = "caldrin";
constexpr const char* Password = "s3cret pass";

enum class Server { Dante, MicroSocks };

/// Both servers, started once for the whole suite.
class RealProxy : public ::testing::Test {
 protected:
  // A failed start does not stop the suite here: its error text is appended to startError, so the
  // second server is still tried and both messages reach the tests.
  static void SetUpTestSuite() {
    dante = std::make_unique<icqtest::DanteServer>();
    if (!dante->Start()) startError += dante->Error() + "\n";
    micro = std::make_unique<icqtest::MicroSocksServer>(User, Password);
    if (!micro->Start()) startError += micro->Error() + "\n";
  }
  // Runs once after the last test, so every test shares the same two servers, their ports and
  // their logs.
  static void TearDownTestSuite() {
    dante.reset();
    micro.reset();
  }
  // A non-empty startError fails each test here with the servers' own messages, before any socket
  // is pointed at a port that may not be listening.
  void SetUp() override { ASSERT_TRUE(startError.empty()) << startError; }

  // Appended to failing waits so that a failure shows what the proxy itself logged.
  static std::string ServerLog(Server Which) { return Which == Server::Dante ? dante->Log() : micro->Log(); }

  // ProxyAuth is switched on only for MicroSocks, the one server started with credentials. Refusal
  // cases overwrite ProxyAuth and ProxyPassword afterwards, so this call has to come first.
  static void UseServer(icq::TProxySock& Sock, Server Which) {
    Sock.ProxyHost = "127.0.0.1";
    Sock.ProxyPort = Which == Server::Dante ? dante->Port() : micro->Port();
    Sock.ProxyAuth = Which == Server::MicroSocks;
    Sock.ProxyUser = User;
    Sock.ProxyPassword = Password;
  }

  static inline std::unique_ptr<icqtest::DanteServer> dante;
  static inline std::unique_ptr<icqtest::MicroSocksServer> micro;
  static inline std::string startError;
};

// One case that should succeed: the server, the proxy type (1 for the SOCKS4 cases and 2 for the
// SOCKS5 ones, as the names pair them), whether the proxy resolves the name, and the destination
// host.
struct Road {
  const char* Name;
  Server Via;
  std::uint8_t Type;
  bool Resolve;
  const char* Host;
};

// Lets gtest print a case by its name instead of as the struct's raw bytes.
void PrintTo(const Road& Case, std::ostream* Out) { *Out << Case.Name; }

class RealProxyRoads : public RealProxy, public ::testing::WithParamInterface<Road> {};

TEST_P(RealProxyRoads, DataGoesBothWaysThroughTheProxy) {
  const Road& road = GetParam();
  ScriptedPeer dest;
  dest.Echo = true;
  icq::TMySock sock;
  ProxyEvents events;
  events.Attach(sock);
  UseServer(sock, road.Via);
  sock.ProxyType = road.Type;
  sock.ProxyResolve = road.Resolve;
  sock.Host = road.Host;
  sock.Port = dest.Port();
  sock.Connect();
  // Waits for any first outcome at all, so a refusal or drop fails at the next assertion, with the
  // event log and server log, rather than as a timeout.
  ASSERT_TRUE(WaitUntil([&] { return events.Connects + events.ConnectErrors + events.Disconnects > 0; }))
      << ServerLog(road.Via);
  ASSERT_EQ(events.Log, "connect") << ServerLog(road.Via);
  // A granted negotiation leaves ProxyType at 0.
  EXPECT_EQ(sock.ProxyType, 0);
  // When the name is looked up locally, Host is replaced by the address found; for example,
  // localhost becomes 127.0.0.1. When the proxy resolves, it receives the name, so Host is not
  // checked.
  if (!road.Resolve) {
    EXPECT_EQ(sock.Host, "127.0.0.1");
  }

  const std::string hello = "hello through the proxy";
  sock.Send(hello.data(), static_cast<std::uint32_t>(hello.size()));
  ASSERT_TRUE(dest.WaitReceived(hello.size()));
  EXPECT_EQ(dest.Received(), hello);
  // Received holds what the echo peer sent back. Logged holds what the socket sent, and it equals
  // hello alone, so no negotiation bytes were logged.
  ASSERT_TRUE(WaitUntil([&] { return events.Received.size() >= hello.size(); }));
  EXPECT_EQ(events.Received, hello);
  EXPECT_EQ(events.Logged, hello);

  // Closing the destination ends the relayed connection, and the proxy passes the close on as the
  // one disconnect after the echoed data.
  dest.Close();
  ASSERT_TRUE(WaitUntil([&] { return events.Disconnects > 0; }));
  EXPECT_EQ(events.Log, "connect|receive:" + hello + "|disconnect");
}

// Each case is named from Road::Name, and that name appears in test output and filters.
INSTANTIATE_TEST_SUITE_P(
    Servers, RealProxyRoads,
    ::testing::Values(Road{"DanteSocks4", Server::Dante, 1, false, "127.0.0.1"},
                      Road{"DanteSocks4LocalLookup", Server::Dante, 1, false, "localhost"},
                      Road{"DanteSocks5LocalLookup", Server::Dante, 2, false, "localhost"},
                      Road{"DanteSocks5ProxyResolves", Server::Dante, 2, true, "localhost"},
                      Road{"MicroSocksUserPassword", Server::MicroSocks, 2, false, "127.0.0.1"},
                      Road{"MicroSocksUserPasswordProxyResolves", Server::MicroSocks, 2, true, "localhost"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// Auth and Password override what UseServer set, ClosedPort picks a port that refuses connections
// instead of the peer's, and Message is the text expected after error3: in the log.
struct Refusal {
  const char* Name;
  Server Via;
  std::uint8_t Type;
  bool Auth;
  bool Resolve;
  const char* Host;
  bool ClosedPort;
  const char* Password;
  const char* Message;
};

void PrintTo(const Refusal& Case, std::ostream* Out) { *Out << Case.Name; }

class RealProxyRefusals : public RealProxy, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RealProxyRefusals, RefusalIsAnErrorThenConnectError) {
  const Refusal& r = GetParam();
  ScriptedPeer dest;
  icq::TMySock sock;
  ProxyEvents events;
  events.Attach(sock);
  UseServer(sock, r.Via);
  sock.ProxyType = r.Type;
  sock.ProxyAuth = r.Auth;
  sock.ProxyResolve = r.Resolve;
  sock.ProxyPassword = r.Password;
  sock.Host = r.Host;
  sock.Port = r.ClosedPort ? icqtest::RefusedPort() : dest.Port();
  sock.Connect();
  // The socket leaves the connection open after a refusal; the proxy closes it.
  ASSERT_TRUE(WaitUntil([&] { return events.Disconnects > 0; })) << ServerLog(r.Via);
  // The order is fixed: the error text, then the connect error, and only then the disconnect when
  // the proxy closes.
  EXPECT_EQ(events.Log, std::string("error3:") + r.Message + "|connecterror|disconnect") << ServerLog(r.Via);
  // The destination peer must see no connection in any refusal, including the cases aimed at its
  // own port.
  EXPECT_EQ(dest.Connections(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Servers, RealProxyRefusals,
    ::testing::Values(
        Refusal{"MicroSocksWrongPassword", Server::MicroSocks, 2, true, false, "127.0.0.1", false, "wrong",
                "SOCKS5 server cannot authenticate us"},
        Refusal{"MicroSocksWithoutAuth", Server::MicroSocks, 2, false, false, "127.0.0.1", false, Password,
                "Auth methods are not supported by SOCKS5 server"},
        Refusal{"DanteAskedForAuth", Server::Dante, 2, true, false, "127.0.0.1", false, Password,
                "Auth methods are not supported by SOCKS5 server"},
        Refusal{"DanteSocks5ClosedPort", Server::Dante, 2, false, false, "127.0.0.1", true, Password,
                "SOCKS5 server cannot connect to remote server"},
        Refusal{"DanteSocks5UnknownName", Server::Dante, 2, false, true, "no-such-host.invalid", false, Password,
                "SOCKS5 server cannot connect to remote server"},
        Refusal{"DanteSocks4ClosedPort", Server::Dante, 1, false, false, "127.0.0.1", true, Password,
                "SOCKS4 server cannot connect to remote server"},
        // SOCKS4 carries only an address: a name the proxy should resolve becomes 255.255.255.255.
        Refusal{"DanteSocks4NameGivesAllOnes", Server::Dante, 1, false, true, "localhost", false, Password,
                "SOCKS4 server cannot connect to remote server"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace
