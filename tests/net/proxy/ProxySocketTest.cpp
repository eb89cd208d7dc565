// The proxy socket's road around the negotiation: direct connections, settings it cannot
// send, reconnecting, the proxy going away, and destruction from inside its events.
#include "net/MySocket.h"
#include "tests/net/proxy/ProxyEvents.h"
#include "tests/support/EventLoop.h"
#include "tests/support/ScriptedPeer.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

using icqtest::ScriptedPeer;
using icqtest::WaitUntil;
using proxytest::Hex;
using proxytest::ProxyEvents;
using proxytest::ToHex;

const std::string Socks5Grant = Hex("05 00 00 01 00 00 00 00 00 00");

// Points the socket at the scripted proxy on loopback. Type takes the same values as in the
// negotiation table.
void UseProxy(icq::TProxySock& Sock, const ScriptedPeer& Proxy, std::uint8_t Type) {
  Sock.ProxyType = Type;
  Sock.ProxyHost = "127.0.0.1";
  Sock.ProxyPort = Proxy.Port();
}

/// Runs a SOCKS5 negotiation without authentication up to the grant.
void GrantSocks5(ScriptedPeer& Proxy, ProxyEvents& Events) {
  ASSERT_TRUE(Proxy.WaitAccepted());
  ASSERT_TRUE(Proxy.WaitReceived(3));
  Proxy.Send(Hex("05 00"));
  ASSERT_TRUE(Proxy.WaitReceived(13));
  Proxy.Send(Socks5Grant);
  ASSERT_TRUE(WaitUntil([&] { return Events.Connects > 0; }));
}

// Without a proxy the TCP connect itself raises connect, and outgoing data is reported through
// OnPacketLog.
TEST(ProxySocket, WithoutProxyConnectComesRightAfterTheTcpConnectAndNothingIsSent) {
  ScriptedPeer peer;
  icq::TMySock sock;
  ProxyEvents events;
  events.Attach(sock);
  sock.Host = "127.0.0.1";
  sock.Port = peer.Port();
  sock.Connect();
  // Connected is already true on return from Connect, before the connect event is handled.
  EXPECT_TRUE(sock.Connected());
  ASSERT_TRUE(WaitUntil([&] { return events.Connects > 0; }));
  ASSERT_TRUE(peer.WaitAccepted());
  EXPECT_EQ(peer.Received(), "");
  EXPECT_EQ(events.Log, "connect");
  sock.Send("abc", 3);
  ASSERT_TRUE(peer.WaitReceived(3));
  EXPECT_EQ(events.Logged, "abc");
}

// Type 3 is not negotiated: bytes flow both ways untouched, no connect event appears, and
// ProxyType stays 3, unlike after a grant.
TEST(ProxySocket, ProxyType3ConnectsDirectlyNeverReportsConnectButDeliversBytes) {
  ScriptedPeer peer;
  icq::TMySock sock;
  ProxyEvents events;
  events.Attach(sock);
  sock.ProxyType = 3;
  sock.Host = "127.0.0.1";
  sock.Port = peer.Port();
  sock.Connect();
  ASSERT_TRUE(peer.WaitAccepted());
  peer.Send("abc");
  ASSERT_TRUE(WaitUntil([&] { return events.Received == "abc"; }));
  EXPECT_EQ(events.Log, "receive:abc");
  EXPECT_EQ(peer.Received(), "");
  EXPECT_EQ(sock.ProxyType, 3);
}

// For both types, a partial reply followed by the proxy closing must give a lone disconnect and no
// connect or connecterror.
TEST(ProxySocket, ProxyClosingDuringNegotiationGivesDisconnectWithoutConnect) {
  for (std::uint8_t type : {1, 2}) {
    ScriptedPeer proxy;
    icq::TMySock sock;
    ProxyEvents events;
    events.Attach(sock);
    UseProxy(sock, proxy, type);
    sock.Host = "127.0.0.1";
    sock.Port = 80;
    sock.Connect();
    ASSERT_TRUE(proxy.WaitAccepted());
    ASSERT_TRUE(proxy.WaitReceived(3));
    proxy.Send(Hex("00"));  // part of a reply, then nothing more
    proxy.Close();
    ASSERT_TRUE(WaitUntil([&] { return events.Disconnects > 0; })) << int(type);
    EXPECT_EQ(events.Log, "disconnect") << int(type);
    EXPECT_FALSE(sock.Connected());
  }
}

// The one byte of reply collected on the first connection must not survive into the second
// negotiation. Received covers only the second connection: the 3-byte offer plus the 10-byte
// connect request.
TEST(ProxySocket, NegotiationCutOffLeavesNothingToTheNextOne) {
  ScriptedPeer proxy;
  icq::TMySock sock;
  ProxyEvents events;
  events.Attach(sock);
  UseProxy(sock, proxy, 2);
  sock.Host = "127.0.0.1";
  sock.Port = 80;
  sock.Connect();
  ASSERT_TRUE(proxy.WaitAccepted());
  ASSERT_TRUE(proxy.WaitReceived(3));
  proxy.Send(Hex("05"));
  ASSERT_TRUE(WaitUntil([&] { return sock.Negotiation().Collected() == 1; }));
  proxy.Close();
  ASSERT_TRUE(WaitUntil([&] { return events.Disconnects > 0; }));

  sock.Connect();  // ProxyType is still 2: the grant never came
  // Waits for the second accepted connection.
  ASSERT_TRUE(proxy.WaitAccepted(2));
  ASSERT_TRUE(proxy.WaitReceived(3));
  proxy.Send(Hex("05 00"));
  ASSERT_TRUE(proxy.WaitReceived(13));
  EXPECT_EQ(ToHex(proxy.Received()), ToHex(Hex("05 01 00 05 01 00 01 7f 00 00 01 00 50")));
  proxy.Send(Socks5Grant);
  ASSERT_TRUE(WaitUntil([&] { return events.Connects > 0; }));
  EXPECT_EQ(events.Log, "disconnect|connect");
}

// After a refusal the SOCKS4 path hands later bytes to OnReceive, while SOCKS5 swallows them. This
// matches the table, where a SOCKS4 refusal sets ProxyDone.
TEST(ProxySocket, AfterRefusalSocks4PassesLaterBytesOnAndSocks5DropsThem) {
  struct Case {
    std::uint8_t Type;
    std::string Refusal;
    std::string After;
  };
  // Sent after a SOCKS5 refusal to check that swallowing keeps Collected within
  // ProxyReplyCapacity.
  const std::string big(20000, 'x');  // far more than the reply area holds
  for (const Case& c : {Case{1, Hex("00 5b 00 00 00 00 00 00"), "receive:LATER"},
                        Case{2, Hex("05 ff"), ""}}) {
    ScriptedPeer proxy;
    icq::TMySock sock;
    ProxyEvents events;
    events.Attach(sock);
    UseProxy(sock, proxy, c.Type);
    sock.Host = "127.0.0.1";
    sock.Port = 80;
    sock.Connect();
    ASSERT_TRUE(proxy.WaitAccepted());
    ASSERT_TRUE(proxy.WaitReceived(3));
    proxy.Send(c.Refusal);
    ASSERT_TRUE(WaitUntil([&] { return events.ConnectErrors > 0; }));
    const std::string refused = events.Log;
    const std::string later = c.Type == 1 ? std::string("LATER") : big;
    proxy.Send(later);
    ASSERT_TRUE(WaitUntil(
        [&] { return proxy.Unsent() == 0 && proxytest::UnreadBytes(sock.ClientSocket->SocketHandle) == 0; }));
    icqtest::ProcessPendingEvents();
    EXPECT_EQ(events.Log, c.After.empty() ? refused : refused + "|" + c.After) << int(c.Type);
    EXPECT_LE(sock.Negotiation().Collected(), icq::ProxyReplyCapacity);
  }
}

// A grant resets ProxyType to 0, so the next Connect goes straight to Host:Port. The old proxied
// socket closes without a disconnect event, so the log shows two connects.
TEST(ProxySocket, SecondConnectAfterAProxiedOneGoesDirectlyToTheDestination) {
  ScriptedPeer proxy;
  ScriptedPeer dest;
  icq::TMySock sock;
  ProxyEvents events;
  events.Attach(sock);
  UseProxy(sock, proxy, 2);
  sock.Host = "127.0.0.1";
  sock.Port = dest.Port();
  sock.Connect();
  GrantSocks5(proxy, events);
  EXPECT_EQ(sock.ProxyType, 0);

  sock.Connect();  // no setting restored: directly to Host:Port; the old socket closes silently
  ASSERT_TRUE(dest.WaitAccepted());
  ASSERT_TRUE(WaitUntil([&] { return events.Connects == 2; }));
  EXPECT_EQ(events.Log, "connect|connect");
  EXPECT_EQ(dest.Received(), "");
}

// Connect on an open socket raises disconnect synchronously, which is checked right after the
// call, and then negotiates afresh: the new connection first receives only the method offer.
TEST(ProxySocket, ConnectWithAProxyWhileOpenRaisesDisconnectFirst) {
  ScriptedPeer proxy;
  icq::TMySock sock;
  ProxyEvents events;
  events.Attach(sock);
  UseProxy(sock, proxy, 2);
  sock.Host = "127.0.0.1";
  sock.Port = 80;
  sock.Connect();
  GrantSocks5(proxy, events);
  UseProxy(sock, proxy, 2);
  sock.Connect();
  EXPECT_EQ(events.Log, "connect|disconnect");
  ASSERT_TRUE(proxy.WaitAccepted(2));
  ASSERT_TRUE(proxy.WaitReceived(3));
  EXPECT_EQ(ToHex(proxy.Received()), "05 01 00");
}

// With ProxyResolve off, "localhost" is resolved locally. The connect request carries its address,
// and Host is overwritten with the dotted form.
TEST(ProxySocket, LocalResolutionPutsTheDottedAddressIntoHostAndTheRequest) {
  ScriptedPeer proxy;
  icq::TMySock sock;
  ProxyEvents events;
  events.Attach(sock);
  UseProxy(sock, proxy, 2);
  sock.Host = "localhost";
  sock.Port = 80;
  sock.Connect();
  ASSERT_TRUE(proxy.WaitAccepted());
  ASSERT_TRUE(proxy.WaitReceived(3));
  proxy.Send(Hex("05 00"));
  ASSERT_TRUE(proxy.WaitReceived(13));
  // Skips the 3-byte method offer, leaving the connect request with port 80 as 00 50.
  EXPECT_EQ(ToHex(proxy.Received().substr(3)), "05 01 00 01 7f 00 00 01 00 50");
  EXPECT_EQ(sock.Host, "127.0.0.1");
}

// A failed lookup of Host and a refused proxy port both end in an error of kind 0 followed by
// connecterror, and the proxy never sees a connection. Twenty seconds leaves room for a slow
// failing lookup.
TEST(ProxySocket, FailuresBeforeTheProxyIsReachedEndWithConnectError) {
  ScriptedPeer proxy;
  struct Case {
    std::string Host;
    std::string ProxyHost;
    unsigned short ProxyPort;
    std::string Log;
  };
  const unsigned short closed = icqtest::RefusedPort();
  for (const Case& c : {Case{"no-such-host.invalid", "127.0.0.1", proxy.Port(), "error0:Cannot resolve host|connecterror"},
                        Case{"127.0.0.1", "127.0.0.1", closed, "error0:Cannot connect: no rote to host.|connecterror"}}) {
    icq::TMySock sock;
    ProxyEvents events;
    events.Attach(sock);
    sock.ProxyType = 2;
    sock.ProxyHost = c.ProxyHost;
    sock.ProxyPort = c.ProxyPort;
    sock.Host = c.Host;
    sock.Port = 80;
    sock.Connect();
    ASSERT_TRUE(WaitUntil([&] { return events.ConnectErrors > 0; }, std::chrono::seconds(20))) << c.Host;
    EXPECT_EQ(events.Log, c.Log);
    EXPECT_FALSE(sock.Connected());
  }
  EXPECT_EQ(proxy.Connections(), 0);
}

// ---- Settings a proxy request cannot carry

struct LimitCase {
  const char* Name;
  std::uint8_t Type;
  bool Auth;
  bool Resolve;
  std::size_t User, Password, Host;
  std::string Message;  // empty: accepted
};

void PrintTo(const LimitCase& Case, std::ostream* Out) { *Out << Case.Name; }

class ProxyLimits : public ::testing::TestWithParam<LimitCase> {};

// A refused setting raises error kind 3 and connecterror inside Connect itself, which is why the
// log is checked with no waiting.
TEST_P(ProxyLimits, OverLongSettingsAreRefusedAtConnectWithNothingSent) {
  const LimitCase& c = GetParam();
  ScriptedPeer proxy;
  icq::TMySock sock;
  ProxyEvents events;
  events.Attach(sock);
  UseProxy(sock, proxy, c.Type);
  sock.ProxyAuth = c.Auth;
  sock.ProxyResolve = c.Resolve;
  sock.ProxyUser = std::string(c.User, 'u');
  sock.ProxyPassword = std::string(c.Password, 'p');
  sock.Host = c.Host ? std::string(c.Host, 'h') : "127.0.0.1";
  sock.Port = 80;
  sock.Connect();
  if (!c.Message.empty()) {
    EXPECT_EQ(events.Log, "error3:" + c.Message + "|connecterror");
    EXPECT_FALSE(sock.Connected());
    return;
  }
  // At the limit the request goes out, with its lengths intact.
  ASSERT_TRUE(proxy.WaitAccepted());
  // SOCKS4: 9 fixed bytes including the user id's terminator, plus the user id when Auth is on,
  // plus the name and its zero when Resolve is on. For example Socks4aHostName255 gives 9 + 256 =
  // 265 bytes.
  std::size_t expected = 0;
  if (c.Type == 1) {
    expected = 9 + (c.Auth ? c.User : 0) + (c.Resolve ? c.Host + 1 : 0);
  } else {
    expected = 3;
    ASSERT_TRUE(proxy.WaitReceived(expected));
    proxy.Send(Hex(c.Auth ? "05 02" : "05 00"));
    if (c.Auth) {
      // Auth adds the version byte, two length bytes, user and password: 255 and 255 give 3 + 513.
      expected += 3 + c.User + c.Password;
      ASSERT_TRUE(proxy.WaitReceived(expected));
      // Offsets 0 to 2 hold the method offer and 3 the auth version, so the user length sits at 4
      // and the password length at 5 + User. The cast keeps a 255 length from comparing as
      // negative.
      EXPECT_EQ(static_cast<unsigned char>(proxy.Received()[4]), c.User);
      EXPECT_EQ(static_cast<unsigned char>(proxy.Received()[5 + c.User]), c.Password);
      proxy.Send(Hex("01 00"));
    }
    // A name request takes 7 bytes plus the name, so 249 bytes make 256. An IPv4 request takes 10.
    expected += c.Resolve ? 7 + c.Host : 10;
  }
  ASSERT_TRUE(proxy.WaitReceived(expected));
  EXPECT_EQ(proxy.Received().size(), expected);
  // No grant is ever sent, so no event may have been raised.
  EXPECT_EQ(events.Log, "");
}

// Socks4UserIdUnusedWithoutAuth shows the user id is not checked, since it is not sent, when Auth
// is off.
INSTANTIATE_TEST_SUITE_P(
    Table, ProxyLimits,
    ::testing::Values(
        LimitCase{"Socks4UserId247", 1, true, false, 247, 0, 0, ""},
        LimitCase{"Socks4UserId248", 1, true, false, 248, 0, 0, "SOCKS4 user id (ProxyUser) is longer than 247 bytes"},
        LimitCase{"Socks4UserIdUnusedWithoutAuth", 1, false, false, 300, 0, 0, ""},
        LimitCase{"Socks4aHostName255", 1, false, true, 0, 0, 255, ""},
        LimitCase{"Socks4aHostName256", 1, false, true, 0, 0, 256,
                  "Destination host name (Host) is longer than 255 bytes, the most a SOCKS4A proxy can be sent"},
        LimitCase{"Socks5Credentials255", 2, true, false, 255, 255, 0, ""},
        LimitCase{"Socks5User256", 2, true, false, 256, 1, 0, "SOCKS5 user name (ProxyUser) is longer than 255 bytes"},
        LimitCase{"Socks5Password256", 2, true, false, 1, 256, 0,
                  "SOCKS5 password (ProxyPassword) is longer than 255 bytes"},
        LimitCase{"Socks5HostName249", 2, false, true, 0, 0, 249, ""},
        LimitCase{"Socks5HostName250", 2, false, true, 0, 0, 250,
                  "Destination host name (Host) is longer than 249 bytes, the most a SOCKS5 proxy can be sent"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// The first Connect starts a lookup of "localhost". The refused second Connect must stop it, so no
// connection reaches the proxy within 300 ms and Host never becomes the dotted address as it does
// above.
TEST(ProxySocket, SettingsRefusedAtConnectAlsoStopAnEarlierLookup) {
  ScriptedPeer proxy;
  icq::TMySock sock;
  ProxyEvents events;
  events.Attach(sock);
  UseProxy(sock, proxy, 2);
  sock.Host = "localhost";  // looked up here first
  sock.Port = 80;
  sock.Connect();
  sock.ProxyAuth = true;
  sock.ProxyPassword = std::string(256, 'p');
  sock.Connect();
  EXPECT_EQ(events.Log, "error3:SOCKS5 password (ProxyPassword) is longer than 255 bytes|connecterror");
  // Nothing may reach the proxy: wait for what the first lookup would have started.
  EXPECT_FALSE(proxy.WaitAccepted(1, std::chrono::milliseconds(300)));
  EXPECT_EQ(sock.Host, "localhost");
}

// The proxy picks method 2 although Auth is off. The socket then refuses the over-long user and
// sends nothing past its 3-byte offer; the trailing "01 00" is never used.
TEST(ProxySocket, Socks5Method2WithOverLongCredentialsIsRefusedAndSendsNoAuthRequest) {
  ScriptedPeer proxy;
  icq::TMySock sock;
  ProxyEvents events;
  events.Attach(sock);
  UseProxy(sock, proxy, 2);
  sock.ProxyUser = std::string(300, 'u');  // not checked at Connect: ProxyAuth is off
  sock.Host = "127.0.0.1";
  sock.Port = 80;
  sock.Connect();
  ASSERT_TRUE(proxy.WaitAccepted());
  ASSERT_TRUE(proxy.WaitReceived(3));
  proxy.Send(Hex("05 02 01 00"));
  ASSERT_TRUE(WaitUntil([&] { return events.ConnectErrors > 0; }));
  icqtest::ProcessPendingEvents();
  EXPECT_EQ(events.Log, "error3:SOCKS5 user name (ProxyUser) is longer than 255 bytes|connecterror");
  EXPECT_EQ(proxy.Received().size(), 3u);
}

// ---- Destruction from inside the events that allow it

// Each case sets the event that destroys the socket and drives the socket to it.
struct DestroyCase {
  // Hook installs Destroy in the event under test, and Drive leads the socket into that event.
  const char* Name;
  std::function<void(icq::TMySock& Sock, const std::function<void()>& Destroy)> Hook;
  std::function<void(icq::TMySock& Sock, ScriptedPeer& Proxy)> Drive;
};

// Connects and waits until the SOCKS5 method offer has arrived.
void Negotiate(icq::TMySock& Sock, ScriptedPeer& Proxy) {
  Sock.Connect();
  ASSERT_TRUE(Proxy.WaitAccepted());
  ASSERT_TRUE(Proxy.WaitReceived(3));
}

const DestroyCase DestroyCases[] = {
    {"InConnectErrorOfARefusalWithBytesBehind",
     [](icq::TMySock& s, const std::function<void()>& d) { s.OnConnectError = [d](icq::TProxySock*) { d(); }; },
     [](icq::TMySock& s, ScriptedPeer& p) {
       Negotiate(s, p);
       // The refusal and "more" arrive together, so destroying inside OnConnectError must stop the
       // bytes behind it being handled.
       p.Send(Hex("05 ff") + "more");
     }},
    {"InConnectErrorOfTheConnectToTheProxy",
     [](icq::TMySock& s, const std::function<void()>& d) { s.OnConnectError = [d](icq::TProxySock*) { d(); }; },
     [](icq::TMySock& s, ScriptedPeer&) {
       s.ProxyPort = icqtest::RefusedPort();
       s.Connect();
     }},
    {"InConnectErrorOfTheLookup",
     [](icq::TMySock& s, const std::function<void()>& d) { s.OnConnectError = [d](icq::TProxySock*) { d(); }; },
     [](icq::TMySock& s, ScriptedPeer&) {
       s.Host = "no-such-host.invalid";
       s.Connect();
     }},
    {"InConnectErrorOfSettingsRefusedAtConnect",
     [](icq::TMySock& s, const std::function<void()>& d) { s.OnConnectError = [d](icq::TProxySock*) { d(); }; },
     [](icq::TMySock& s, ScriptedPeer&) {
       s.ProxyAuth = true;
       s.ProxyUser = std::string(256, 'u');
       s.Connect();
     }},
    {"InDisconnectOfTheProxyClosing",
     [](icq::TMySock& s, const std::function<void()>& d) { s.OnDisconnect = [d](icq::TProxySock*) { d(); }; },
     [](icq::TMySock& s, ScriptedPeer& p) {
       Negotiate(s, p);
       p.Close();
     }},
    {"InDisconnectRaisedByASecondConnect",
     [](icq::TMySock& s, const std::function<void()>& d) { s.OnDisconnect = [d](icq::TProxySock*) { d(); }; },
     [](icq::TMySock& s, ScriptedPeer& p) {
       // The second Connect raises disconnect synchronously, so the socket is destroyed inside
       // this Connect call.
       Negotiate(s, p);
       s.Connect();
     }},
    {"InConnectWithBytesBehind",
     [](icq::TMySock& s, const std::function<void()>& d) { s.OnConnect = [d](icq::TProxySock*) { d(); }; },
     [](icq::TMySock& s, ScriptedPeer& p) {
       Negotiate(s, p);
       p.Send(Hex("05 00"));
       ASSERT_TRUE(p.WaitReceived(13));
       // The grant and HELLO arrive together; the socket is destroyed in OnConnect before HELLO is
       // delivered.
       p.Send(Socks5Grant + "HELLO");
     }},
    {"InErrorOfAProxyRefusal",
     [](icq::TMySock& s, const std::function<void()>& d) {
       s.OnError = [d](icq::TProxySock*, std::uint8_t, const std::string&) { d(); };
     },
     [](icq::TMySock& s, ScriptedPeer& p) {
       Negotiate(s, p);
       p.Send(Hex("05 ff"));
     }},
    {"InErrorOfTheInnerSocket",
     [](icq::TMySock& s, const std::function<void()>& d) {
       s.OnError = [d](icq::TProxySock*, std::uint8_t, const std::string&) { d(); };
     },
     [](icq::TMySock& s, ScriptedPeer&) {
       s.ProxyPort = icqtest::RefusedPort();
       s.Connect();
     }},
    {"InPacketLogOfASend",
     [](icq::TMySock& s, const std::function<void()>& d) {
       // The send made inside OnConnect is reported through OnPacketLog, which then destroys the
       // socket.
       s.OnConnect = [](icq::TProxySock* Sender) { Sender->Send("frame", 5); };
       s.OnPacketLog = [d](icq::TProxySock*, const std::uint8_t*, std::uint32_t, bool) { d(); };
     },
     [](icq::TMySock& s, ScriptedPeer& p) {
       Negotiate(s, p);
       p.Send(Hex("05 00"));
       ASSERT_TRUE(p.WaitReceived(13));
       p.Send(Socks5Grant);
     }},
    {"InReceiveOfTheBytesBehindTheGrant",
     [](icq::TMySock& s, const std::function<void()>& d) {
       s.OnReceive = [d](icq::TProxySock*, int, const std::uint8_t*, std::uint32_t) { d(); };
     },
     [](icq::TMySock& s, ScriptedPeer& p) {
       Negotiate(s, p);
       p.Send(Hex("05 00"));
       ASSERT_TRUE(p.WaitReceived(13));
       p.Send(Socks5Grant + "HELLO");
     }},
};

// Destroy resets the unique_ptr from inside the event and counts the call. fired must be exactly
// 1, so no further event reaches the destroyed socket.
TEST(ProxySocket, DestroyedInsideAnyEvent) {
  for (const DestroyCase& c : DestroyCases) {
    ScriptedPeer proxy;
    auto sock = std::make_unique<icq::TMySock>();
    int fired = 0;
    UseProxy(*sock, proxy, 2);
    sock->Host = "127.0.0.1";
    sock->Port = 80;
    c.Hook(*sock, [&] {
      ++fired;
      sock.reset();
    });
    c.Drive(*sock, proxy);
    ASSERT_TRUE(WaitUntil([&] { return sock == nullptr; }, std::chrono::seconds(20))) << c.Name;
    // Flushes any event still queued after destruction, so a late one would be counted.
    icqtest::ProcessPendingEvents();
    EXPECT_EQ(fired, 1) << c.Name;
  }
}

TEST(ProxySocket, DisconnectInsideConnectDropsTheBytesBehindTheGrant) {
  ScriptedPeer proxy;
  icq::TMySock sock;
  ProxyEvents events;
  events.Attach(sock);
  sock.OnConnect = [&](icq::TProxySock* s) {
    events.Add("connect");
    s->Disconnect();
  };
  UseProxy(sock, proxy, 1);
  sock.Host = "127.0.0.1";
  sock.Port = 80;
  sock.Connect();
  ASSERT_TRUE(proxy.WaitAccepted());
  // A SOCKS4 request without auth is 9 bytes, matching the table's request for 127.0.0.1.
  ASSERT_TRUE(proxy.WaitReceived(9));
  // The grant and HELLO arrive together. Disconnect inside OnConnect must keep HELLO from reaching
  // OnReceive.
  proxy.Send(Hex("00 5a 00 00 00 00 00 00") + "HELLO");
  ASSERT_TRUE(WaitUntil([&] { return events.Disconnects > 0; }));
  icqtest::ProcessPendingEvents();
  EXPECT_EQ(events.Log, "connect|disconnect");
}

// Destroying the socket mid-negotiation closes its connection to the proxy and raises no event,
// not even disconnect.
TEST(ProxySocket, DestroyedWhileNegotiatingRaisesNothing) {
  ScriptedPeer proxy;
  ProxyEvents events;
  {
    icq::TMySock sock;
    events.Attach(sock);
    UseProxy(sock, proxy, 2);
    sock.Host = "127.0.0.1";
    sock.Port = 80;
    sock.Connect();
    ASSERT_TRUE(proxy.WaitAccepted());
    ASSERT_TRUE(proxy.WaitReceived(3));
  }
  ASSERT_TRUE(proxy.WaitPeerClosed());
  icqtest::ProcessPendingEvents();
  EXPECT_EQ(events.Log, "");
}

}  // namespace
