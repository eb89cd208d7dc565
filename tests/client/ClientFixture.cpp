// Shared pieces of the client tests: frame builders, the event recorder and the fixture.
#include "tests/client/ClientFixture.h"

#include "tests/support/EventLoop.h"
#include "tests/support/Hex.h"

#include <algorithm>

namespace clienttest {

namespace {
void Put16(std::string& Out, std::uint32_t Value) {
  Out.push_back(static_cast<char>((Value >> 8) & 0xFF));
  Out.push_back(static_cast<char>(Value & 0xFF));
}
}  // namespace

std::string Bytes(std::string_view HexText) {
  const std::vector<std::uint8_t> b = icqtest::FromHex(HexText);
  return std::string(b.begin(), b.end());
}

std::string Flap(std::uint8_t Channel, std::uint16_t Sequence, std::string_view Data) {
  std::string out;
  out.push_back('\x2A');
  out.push_back(static_cast<char>(Channel));
  Put16(out, Sequence);
  Put16(out, static_cast<std::uint32_t>(Data.size()));
  out.append(Data);
  return out;
}

std::string Snac(std::uint16_t Family, std::uint16_t SubType, std::string_view Body) {
  std::string data;
  Put16(data, Family);
  Put16(data, SubType);
  data.append(6, '\0');
  data.append(Body);
  return Flap(2, 0x0100, data);
}

std::string Tlv(std::uint16_t Type, std::string_view Value) {
  std::string out;
  Put16(out, Type);
  Put16(out, static_cast<std::uint32_t>(Value.size()));
  out.append(Value);
  return out;
}

std::string Greeting() { return Flap(1, 0x0001, Bytes("00 00 00 01")); }

std::string NewUINAnswer(std::uint32_t Number) {
  std::string body = Bytes("00 01");
  body.append(44, '\x11');
  for (int i = 0; i < 4; ++i) body.push_back(static_cast<char>((Number >> (8 * i)) & 0xFF));
  body.append(Bytes("00 00 00 00"));  // whatever the server sends after the number
  return Snac(0x0017, 0x0005, body);
}

std::string LoginReply(std::string_view Tlvs) { return Flap(4, 0x0002, Tlvs); }

std::vector<std::string> SplitFrames(std::string_view Stream) {
  std::vector<std::string> frames;
  while (!Stream.empty()) {
    std::size_t size = Stream.size();
    if (Stream.size() >= 6) {
      const std::size_t length = static_cast<std::uint8_t>(Stream[4]) << 8 | static_cast<std::uint8_t>(Stream[5]);
      size = std::min(Stream.size(), 6 + length);
    }
    frames.emplace_back(Stream.substr(0, size));
    Stream.remove_prefix(size);
  }
  return frames;
}

std::string Kind(std::string_view Frame) {
  if (Frame.size() < 2) return "short";
  const int channel = static_cast<std::uint8_t>(Frame[1]);
  if (channel != 2 || Frame.size() < 10) return "ch" + std::to_string(channel);
  char text[16];
  std::snprintf(text, sizeof text, "%02X/%02X", static_cast<std::uint8_t>(Frame[7]),
                static_cast<std::uint8_t>(Frame[9]));
  return text;
}

std::uint16_t SeqOf(std::string_view Frame) {
  if (Frame.size() < 4) return 0;
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(Frame[2]) << 8 | static_cast<std::uint8_t>(Frame[3]));
}

std::size_t CompleteFrames(std::string_view Stream) {
  std::size_t count = 0;
  for (const std::string& f : SplitFrames(Stream)) {
    if (f.size() >= 6 && f.size() == 6u + (static_cast<std::uint8_t>(f[4]) << 8 | static_cast<std::uint8_t>(f[5])))
      ++count;
  }
  return count;
}

bool WaitFrames(icqtest::ScriptedPeer& Peer, std::size_t Count) {
  return icqtest::WaitUntil([&] { return CompleteFrames(Peer.Received()) >= Count; });
}

std::string HexOf(std::string_view B) { return icqtest::ToHex(B.data(), B.size()); }

void ClientEvents::Hook(icq::TICQClient& C) {
  C.OnError = [this](icq::TICQClient*, std::uint8_t Kind, const std::string& Message) {
    Lines.push_back("error " + std::to_string(Kind) + " " + Message);
  };
  C.OnConnectionLost = [this](icq::TICQClient*) { Lines.push_back("lost"); };
  C.OnUINRegistered = [this](icq::TICQClient*, const std::string& UIN) { Lines.push_back("registered " + UIN); };
  C.OnUINRefused = [this](icq::TICQClient*) { Lines.push_back("refused"); };
  C.OnSignedOn = [this](icq::TICQClient*) { Lines.push_back("signed-on"); };
  C.OnContactOffline = [this](icq::TICQClient*, const std::string& UIN) { Lines.push_back("offline " + UIN); };
  C.OnPacketLog = [this](icq::TICQClient*, const std::uint8_t* Buffer, std::uint32_t Len, bool Incoming) {
    (Incoming ? LoggedIn : LoggedOut).emplace_back(reinterpret_cast<const char*>(Buffer), Len);
  };
}

bool ClientEvents::Has(const std::string& Line) const {
  return std::find(Lines.begin(), Lines.end(), Line) != Lines.end();
}

bool ClientEvents::WaitFor(const std::string& Line) {
  return icqtest::WaitUntil([&] { return Has(Line); });
}

ClientTest::ClientTest() : Client(std::make_unique<icq::TICQClient>()) {
  Events.Hook(*Client);
  Client->ServerHost = "127.0.0.1";
  Client->ServerPort = Server.Port();
  Client->Seq = 0x1000;
}

void ClientTest::StartRegistration(const std::string& Password) {
  Client->RegisterUIN(Password);
  ASSERT_TRUE(Server.WaitAccepted());
}

void ClientTest::StartLogin() {
  Client->Login();
  ASSERT_TRUE(Server.WaitAccepted());
}

void ClientTest::Greet(std::size_t Frames) {
  Server.Send(Greeting());
  ASSERT_TRUE(WaitFrames(Server, Frames));
}

std::vector<std::string> ClientTest::NewFrames() {
  if (Server.Connections() != SeenConnection) {
    SeenConnection = Server.Connections();
    Seen = 0;
  }
  const std::string& all = Server.Received();
  std::vector<std::string> frames = SplitFrames(std::string_view(all).substr(std::min(Seen, all.size())));
  Seen = all.size();
  return frames;
}

void ClientTest::ReachSecondServer(icqtest::ScriptedPeer& Second, std::string_view Cookie) {
  Client->UIN = 123456;
  Client->Password = "pw";
  StartLogin();
  Greet(1);
  ASSERT_TRUE(WaitFrames(Server, 1));
  const std::string address = "127.0.0.1:" + std::to_string(Second.Port());
  Server.Send(LoginReply(Tlv(1, "123456") + Tlv(5, address) + Tlv(6, Cookie)));
  ASSERT_TRUE(Second.WaitAccepted());
  Second.Send(Greeting());
  ASSERT_TRUE(WaitFrames(Second, 1));
}

}  // namespace clienttest
