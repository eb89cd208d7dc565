// Pieces of the server tests: server program, recorded library client, caldrin-cli logins,
// raw sockets, frames.
#include "tests/server/ServerFixture.h"

#include "tests/support/EventLoop.h"

#include <QHostAddress>
#include <QProcessEnvironment>

#include <csignal>
#include <sys/resource.h>

namespace servertest {
namespace {

std::string Be16(std::uint16_t Value) { return {static_cast<char>(Value >> 8), static_cast<char>(Value & 0xFF)}; }
std::string Be32(std::uint32_t Value) { return Be16(static_cast<std::uint16_t>(Value >> 16)) + Be16(Value & 0xFFFF); }

}  // namespace

icq::server::TServerSettings InProcessSettings() {
  icq::server::TServerSettings settings;
  settings.Port = 0;
  settings.Database = ":memory:";
  settings.HashIterations = TestIterations;
  settings.Limits.HashCost = icq::server::THashCost{1, TestHashMemory * 1024};
  // Every test client comes from 127.0.0.1; the limit per address has its own test.
  settings.Connections.PerAddress = 100000;
  return settings;
}

TServerProcess::TServerProcess(const QStringList& Args, const QString& DataHome, unsigned OpenFiles) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  if (!DataHome.isEmpty()) env.insert("XDG_DATA_HOME", DataHome);
  env.insert("CALDRIN_SERVER_HASH_ITERATIONS", QString::number(TestIterations));
  env.insert("CALDRIN_SERVER_HASH_MEMORY", QString::number(TestHashMemory));
  Process.setProcessEnvironment(env);
  if (OpenFiles != 0) {
    Process.setChildProcessModifier([OpenFiles] {
      const rlimit limit{OpenFiles, OpenFiles};
      ::setrlimit(RLIMIT_NOFILE, &limit);
    });
  }
  Process.start(QStringLiteral(CALDRIN_SERVER_PATH), QStringList{"--listen", "127.0.0.1:0"} + Args);
  icqtest::WaitUntil([&] {
    OutText += Process.readAllStandardOutput().toStdString();
    return OutText.find('\n') != std::string::npos || Process.state() == QProcess::NotRunning;
  });
  if (const auto end = OutText.find('\n'); end != std::string::npos) Address = OutText.substr(0, end);
}

TServerProcess::~TServerProcess() {
  if (Process.state() != QProcess::NotRunning) {
    Process.kill();
    Process.waitForFinished();
  }
}

std::uint16_t TServerProcess::Port() const {
  const auto colon = Address.rfind(':');
  return colon == std::string::npos ? 0 : static_cast<std::uint16_t>(std::stoul(Address.substr(colon + 1)));
}

int TServerProcess::Stop() {
  ::kill(static_cast<pid_t>(Process.processId()), SIGTERM);
  icqtest::WaitUntil([&] { return Process.state() == QProcess::NotRunning; });
  Err();
  if (Process.state() != QProcess::NotRunning || Process.exitStatus() != QProcess::NormalExit) return -1;
  return Process.exitCode();
}

std::size_t TServerProcess::CountInErr(const std::string& Text) { return Count(Err(), Text); }

const std::string& TServerProcess::Err() {
  ErrText += Process.readAllStandardError().toStdString();
  return ErrText;
}

TTestClient::TTestClient() {
  Client.ServerHost = "127.0.0.1";
  Client.TimeOut = 10;
  Client.OnUINRegistered = [this](icq::TICQClient*, const std::string& UIN) { Lines.push_back("registered " + UIN); };
  Client.OnUINRefused = [this](icq::TICQClient*) { Lines.push_back("refused"); };
  Client.OnSignedOn = [this](icq::TICQClient*) { Lines.push_back("signed-on"); };
  Client.OnConnectionLost = [this](icq::TICQClient*) { Lines.push_back("lost"); };
  Client.OnError = [this](icq::TICQClient*, std::uint8_t Kind, const std::string& Message) {
    Lines.push_back("error " + std::to_string(Kind) + " " + Message);
  };
  Client.OnContactOffline = [this](icq::TICQClient*, const std::string& UIN) { Lines.push_back("offline " + UIN); };
  Client.OnPacketLog = [this](icq::TICQClient*, const std::uint8_t* Buffer, std::uint32_t Len, bool In) {
    if (In) Incoming.emplace_back(reinterpret_cast<const char*>(Buffer), Len);
  };
}

void TTestClient::Register(std::uint16_t Port, const std::string& Password) {
  Client.ServerPort = Port;
  Client.RegisterUIN(Password);
}

void TTestClient::Login(std::uint16_t Port, std::uint32_t UIN, const std::string& Password,
                        std::vector<std::string> Contacts) {
  Client.ServerPort = Port;
  Client.UIN = UIN;
  Client.Password = Password;
  Client.ContactList = std::move(Contacts);
  Client.Login();
}

bool TTestClient::Has(const std::string& Line) const {
  for (const auto& line : Lines) {
    if (line == Line) return true;
  }
  return false;
}

bool TTestClient::WaitFor(const std::string& Line, std::chrono::milliseconds Timeout) {
  return icqtest::WaitUntil([&] { return Has(Line); }, Timeout);
}

std::uint32_t TTestClient::RegisterAndWait(std::uint16_t Port, const std::string& Password) {
  const std::size_t before = Lines.size();
  Register(Port, Password);
  std::string granted;
  icqtest::WaitUntil([&] {
    for (std::size_t i = before; i < Lines.size(); ++i) {
      if (Lines[i].starts_with("registered ")) granted = Lines[i].substr(11);
      if (Lines[i] == "refused" || Lines[i] == "lost") return true;
    }
    return !granted.empty();
  });
  return granted.empty() ? 0 : static_cast<std::uint32_t>(std::stoul(granted));
}

std::vector<std::string> TTestClient::Received(std::uint16_t Family, std::uint16_t SubType) const {
  std::vector<std::string> frames;
  const std::string head = Be16(Family) + Be16(SubType);
  for (const auto& frame : Incoming) {
    if (frame.size() >= 16 && frame[1] == 2 && frame.compare(6, 4, head) == 0) frames.push_back(frame);
  }
  return frames;
}

TRawClient::TRawClient(std::uint16_t Port) { Socket.connectToHost(QHostAddress::LocalHost, Port); }

bool TRawClient::Connected() {
  return icqtest::WaitUntil([&] { return Socket.state() == QAbstractSocket::ConnectedState; });
}

void TRawClient::Send(std::string_view Bytes) { Socket.write(Bytes.data(), static_cast<qint64>(Bytes.size())); }

void TRawClient::Collect() { Received += Socket.readAll().toStdString(); }

bool TRawClient::WaitClosed(std::chrono::milliseconds Timeout) {
  return icqtest::WaitUntil(
      [&] {
        Collect();
        return Socket.state() == QAbstractSocket::UnconnectedState;
      },
      Timeout);
}

bool TRawClient::WaitBytes(std::size_t Count, std::chrono::milliseconds Timeout) {
  return icqtest::WaitUntil(
      [&] {
        Collect();
        return Received.size() >= Count;
      },
      Timeout);
}

TRawUser::TRawUser(icq::server::TServer& Server, std::uint32_t UIN, std::uint32_t Status, const std::string& Direct)
    : UIN(UIN), Raw(Server.SessionPort()) {
  EXPECT_TRUE(Raw.Connected());
  Raw.Send(Flap(1, 1, std::string("\x00\x00\x00\x01", 4) + Tlv(6, Server.CookieJar().Issue(UIN))));
  Command(0x0001, 0x001E, Tlv(6, Be32(Status)) + (Direct.empty() ? "" : Tlv(0x000C, Direct)));
  Command(0x0001, 0x0002, "");
}

std::string TRawUser::CommandFrame(std::uint16_t Family, std::uint16_t SubType, const std::string& Body,
                                   std::uint32_t ReqID) {
  return Flap(2, ++Seq, Be16(Family) + Be16(SubType) + Be16(0) + Be32(ReqID) + Body);
}

std::vector<std::string> TRawUser::Bodies(std::uint16_t Family, std::uint16_t SubType) {
  Collect();
  std::vector<std::string> found;
  const std::string& in = Raw.Received;
  for (std::size_t at = 0; at + 6 <= in.size();) {
    const std::size_t length = static_cast<std::uint8_t>(in[at + 4]) << 8 | static_cast<std::uint8_t>(in[at + 5]);
    if (at + 6 + length > in.size()) break;
    const std::string data = in.substr(at + 6, length);
    if (in[at + 1] == 2 && data.size() >= 10 && data.substr(0, 4) == Be16(Family) + Be16(SubType))
      found.push_back(data.substr(10));
    at += 6 + length;
  }
  return found;
}

bool TRawUser::WaitFor(std::uint16_t Family, std::uint16_t SubType, std::size_t Count) {
  return icqtest::WaitUntil([&] { return Bodies(Family, SubType).size() >= Count; });
}

std::string Uin(std::uint32_t Number) { return std::to_string(Number); }

std::size_t Count(const std::string& Text, const std::string& Part) {
  std::size_t count = 0;
  for (auto at = Text.find(Part); at != std::string::npos; at = Text.find(Part, at + Part.size())) ++count;
  return count;
}

QStringList LoginArgs(const std::string& Address, std::uint32_t UIN) {
  return {"login", "--uin", QString::number(UIN), "--server", QString::fromStdString(Address)};
}

std::unique_ptr<clitest::TCliProcess> SignOn(TServerProcess& Server, std::uint32_t UIN,
                                             const std::string& Password, const QStringList& Extra) {
  // The client says it is signed on once its last sign-on frame is written; the server
  // may still be reading it. What a test does next (a message, a presence) can depend on
  // the server having taken the account as online.
  const std::string online = "signed on as " + std::to_string(UIN) + "\n";
  const std::size_t before = Server.CountInErr(online);
  auto cli = std::make_unique<clitest::TCliProcess>(LoginArgs(Server.Address, UIN) + Extra, Password + "\n",
                                                    std::map<QString, QString>{}, clitest::TInput::KeepOpen);
  EXPECT_TRUE(cli->WaitOutput("{\"event\":\"SignedOn\"}\n")) << cli->Err();
  EXPECT_TRUE(icqtest::WaitUntil([&] { return Server.CountInErr(online) > before; })) << Server.Err();
  return cli;
}

::testing::AssertionResult Leave(clitest::TCliProcess& Cli, TCommandErrors Errors) {
  Cli.Write("{\"cmd\":\"quit\"}\n");
  if (!Cli.WaitFinished()) return ::testing::AssertionFailure() << "still running after quit";
  if (Cli.ExitCode() != 0) return ::testing::AssertionFailure() << "exit status " << Cli.ExitCode() << ": " << Cli.Err();
  if (Errors == TCommandErrors::Refused && Cli.Out().find("CommandError") != std::string::npos) {
    return ::testing::AssertionFailure() << "CommandError in: " << Cli.Out();
  }
  return ::testing::AssertionSuccess();
}

std::string_view SnacBody(std::string_view Frame) { return Frame.size() < 16 ? std::string_view() : Frame.substr(16); }

}  // namespace servertest
