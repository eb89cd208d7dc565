// The client destroyed from inside each of its events, on every road that fires them:
// nothing of it may be touched afterwards (AddressSanitizer watches), and its connection
// is closed.
#include "tests/client/ClientFixture.h"

#include "tests/support/EventLoop.h"

#include <gtest/gtest.h>

#include <functional>

namespace clienttest {
namespace {

using icqtest::ScriptedPeer;
using icqtest::WaitUntil;

// LogIn and LogOut both hook the packet log, on incoming and on outgoing frames respectively.
enum class Event { Error, ConnectionLost, Registered, Refused, SignedOn, ContactOffline, LogIn, LogOut };

struct DestroyCase {
  const char* Name;
  Event In;
  /// Drives the client (through the fixture) until the event must have fired.
  std::function<void(class Destroy&)> Drive;
};

void PrintTo(const DestroyCase& Case, std::ostream* Out) { *Out << Case.Name; }

class Destroy : public ClientTest, public ::testing::WithParamInterface<DestroyCase> {
 public:
  /// Makes the chosen event destroy the client.
  void Arm(Event In) {
    // Fired counts the event calls. Client.reset() destroys the client from inside its own
    // callback.
    auto kill = [this] {
      ++Fired;
      Client.reset();
    };
    // Each handler captures kill by value, not this reference, because the reference dangles once
    // the client is gone.
    icq::TICQClient& c = *Client;
    switch (In) {
      case Event::Error:
        c.OnError = [kill](icq::TICQClient*, std::uint8_t, const std::string&) { kill(); };
        break;
      case Event::ConnectionLost:
        c.OnConnectionLost = [kill](icq::TICQClient*) { kill(); };
        break;
      case Event::Registered:
        c.OnUINRegistered = [kill](icq::TICQClient*, const std::string&) { kill(); };
        break;
      case Event::Refused:
        c.OnUINRefused = [kill](icq::TICQClient*) { kill(); };
        break;
      case Event::SignedOn:
        c.OnSignedOn = [kill](icq::TICQClient*) { kill(); };
        break;
      case Event::ContactOffline:
        c.OnContactOffline = [kill](icq::TICQClient*, const std::string&) { kill(); };
        break;
      case Event::LogIn:
      case Event::LogOut:
        c.OnPacketLog = [this, kill, In](icq::TICQClient*, const std::uint8_t*, std::uint32_t, bool Incoming) {
          // Logged counts only frames of the chosen direction. With KillAtFrame 2 and LogOut, the
          // first outgoing frame passes and the second destroys the client.
          if (Incoming == (In == Event::LogIn) && ++Logged == KillAtFrame) kill();
        };
        break;
    }
  }

  /// Waits for the destruction and for the server that was talking to see the close.
  void ExpectDestroyed(ScriptedPeer& Peer) {
    ASSERT_TRUE(WaitUntil([&] { return Client == nullptr; }));
    // Fired equal to 1 shows the event fired once and nothing re-raised it during destruction.
    EXPECT_EQ(Fired, 1);
    // The close is only awaited when the peer accepted a connection and did not close it itself. A
    // refused port accepts none.
    if (Peer.Connections() > 0 && !ClosedByServer) {
      EXPECT_TRUE(Peer.WaitPeerClosed());
    }
  }

  ScriptedPeer Second;
  int Fired = 0;
  bool ClosedByServer = false;
  /// The packet-log cases destroy the client at this frame of their direction.
  int KillAtFrame = 1;
  int Logged = 0;
};

void Register(Destroy& T, const std::string& AfterGreeting) {
  T.Client->RegisterUIN("abc");
  ASSERT_TRUE(T.Server.WaitAccepted());
  // Greeting and the extra bytes go out in one send, so the extra frames can share the read that
  // fires the event.
  T.Server.Send(Greeting() + AfterGreeting);
}

void LoginTo(Destroy& T, const std::string& Reply) {
  T.Client->UIN = 123456;
  T.Client->Login();
  ASSERT_TRUE(T.Server.WaitAccepted());
  T.Server.Send(Greeting());
  ASSERT_TRUE(WaitFrames(T.Server, 1));
  // The 17/01 frame rides behind the login reply in the same send.
  T.Server.Send(LoginReply(Reply) + Snac(0x0017, 0x0001));
}

void SignOnWith(Destroy& T, const std::string& Commands) {
  T.Client->UIN = 123456;
  T.Client->Login();
  ASSERT_TRUE(T.Server.WaitAccepted());
  T.Server.Send(Greeting());
  ASSERT_TRUE(WaitFrames(T.Server, 1));
  // TLV 5 sends the client to Second's port, so the rest of the sign-on happens there.
  T.Server.Send(LoginReply(Tlv(1, "1") + Tlv(5, "127.0.0.1:" + std::to_string(T.Second.Port())) + Tlv(6, "c")));
  ASSERT_TRUE(T.Second.WaitAccepted());
  T.Second.Send(Greeting() + Commands);
}

std::vector<DestroyCase> Cases() {
  // Two frames sit behind the destroying frame in the same chunk. Neither may be handled once the
  // client is gone.
  const std::string more = Snac(0x0017, 0x0001) + Snac(0x0001, 0x0013);  // frames behind, in the same chunk
  return {
      {"ErrorOfTheFrameStream", Event::Error,
       [](Destroy& T) { Register(T, Bytes("2A 02 00 01 20 01")); }},
      {"ErrorOfTheSocket", Event::Error,
       [](Destroy& T) {
         // The same unreachable port serves both the Error case and the ConnectionLost case below,
         // so one failed connect raises both events.
         T.Client->ServerPort = icqtest::RefusedPort();
         T.Client->RegisterUIN("abc");
       }},
      {"ErrorOfTheLoginReply", Event::Error, [](Destroy& T) { LoginTo(T, Tlv(1, "1") + Tlv(4, "x")); }},
      {"ErrorOfAMalformedLoginReply", Event::Error, [](Destroy& T) { LoginTo(T, Tlv(3, "1")); }},
      {"ErrorOfTheRegistrationPassword", Event::Error,
       [](Destroy& T) {
         // A 9000-character password is meant to make building the registration request fail.
         T.Client->RegisterUIN(std::string(9000, 'p'));
         ASSERT_TRUE(T.Server.WaitAccepted());
         T.Server.Send(Greeting());
       }},
      {"ErrorOfAContactEntry", Event::Error,
       [more](Destroy& T) {
         // A 300-character entry is meant to fail while the contact list is sent after sign-on.
         T.Client->ContactList = {std::string(300, '1'), "2"};
         SignOnWith(T, Snac(0x0009, 0x0003) + more);
       }},
      {"ConnectionLostOnACloseFrame", Event::ConnectionLost,
       [more](Destroy& T) { Register(T, Flap(4, 1, "") + more); }},
      {"ConnectionLostOnAClose", Event::ConnectionLost,
       [](Destroy& T) {
         Register(T, "");
         ASSERT_TRUE(WaitFrames(T.Server, 2));
         T.ClosedByServer = true;
         T.Server.Close();
       }},
      {"ConnectionLostOnAConnectError", Event::ConnectionLost,
       [](Destroy& T) {
         T.Client->ServerPort = icqtest::RefusedPort();
         T.Client->RegisterUIN("abc");
       }},
      {"ConnectionLostAfterBadPassword", Event::ConnectionLost,
       [](Destroy& T) { LoginTo(T, Tlv(1, "1") + Tlv(4, "x")); }},
      {"ConnectionLostOnPortZero", Event::ConnectionLost,
       [](Destroy& T) { LoginTo(T, Tlv(1, "1") + Tlv(5, "127.0.0.1:0") + Tlv(6, "c")); }},
      {"Registered", Event::Registered, [more](Destroy& T) { Register(T, NewUINAnswer(5) + more); }},
      {"Refused", Event::Refused, [more](Destroy& T) { Register(T, Snac(0x0017, 0x0001) + more); }},
      {"SignedOn", Event::SignedOn, [more](Destroy& T) { SignOnWith(T, Snac(0x0009, 0x0003) + more); }},
      {"ContactOffline", Event::ContactOffline,
       [more](Destroy& T) { SignOnWith(T, Snac(0x0003, 0x000C, Bytes("01 39")) + more); }},
      {"IncomingFrameLogged", Event::LogIn, [more](Destroy& T) { Register(T, more); }},
      {"OutgoingFrameLogged", Event::LogOut, [](Destroy& T) { Register(T, ""); }},
      {"SecondFrameOfTheRegistration", Event::LogOut,
       [](Destroy& T) {
         T.KillAtFrame = 2;
         Register(T, "");
       }},
      {"FrameInsideTheSignOnBurst", Event::LogOut,
       [](Destroy& T) {
         // Login request, close frame, cookie request, then the burst: its third frame.
         T.KillAtFrame = 6;
         T.Client->ContactList = {"1", "2", "3"};
         SignOnWith(T, Snac(0x0009, 0x0003));
       }},
      {"FrameOfTheRateAnswers", Event::LogOut,
       [](Destroy& T) {
         T.KillAtFrame = 5;
         SignOnWith(T, Snac(0x0001, 0x0007));
       }},
      {"CloseFrameOfTheRedirection", Event::LogOut,
       [](Destroy& T) {
         T.KillAtFrame = 2;
         LoginTo(T, Tlv(1, "1") + Tlv(5, "127.0.0.1:" + std::to_string(T.Second.Port())) + Tlv(6, "c"));
       }},
  };
}

TEST_P(Destroy, InsideTheEventIsSafe) {
  Arm(GetParam().In);
  GetParam().Drive(*this);
  // The peer checked for the close is the one the client was last connected to: Second once it has
  // accepted, otherwise Server.
  ExpectDestroyed(Second.Connections() > 0 ? Second : Server);
}

INSTANTIATE_TEST_SUITE_P(Events, Destroy, ::testing::ValuesIn(Cases()),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(Destroy, InsideTheTimeOutErrorIsSafe) {
  Arm(Event::Error);
  // The server accepts but never greets. With TimeOut 1, the time-out error must destroy the
  // client within the three-second wait.
  Client->TimeOut = 1;
  Client->RegisterUIN("abc");
  ASSERT_TRUE(Server.WaitAccepted());
  ASSERT_TRUE(WaitUntil([&] { return Client == nullptr; }, std::chrono::seconds(3)));
  EXPECT_TRUE(Server.WaitPeerClosed());
}

}  // namespace
}  // namespace clienttest
