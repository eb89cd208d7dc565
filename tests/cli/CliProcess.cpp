// caldrin-cli as a child process of the tests, and the server frames of the scripted peer.
#include "tests/cli/CliProcess.h"

#include "tests/support/EventLoop.h"
#include "tests/support/Hex.h"

#include <QProcessEnvironment>

#include <algorithm>

#include <signal.h>

namespace clitest {

TCliProcess::TCliProcess(const QStringList& Args, const std::string& Input, const std::map<QString, QString>& Env,
                         TInput Mode) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // The inherited server and proxy variables are removed so that only the test's arguments and Env
  // decide where the CLI connects; Env is applied afterwards and may set them again.
  for (const char* name : {"CALDRIN_SERVER", "ALL_PROXY", "all_proxy"}) env.remove(name);
  for (const auto& [name, value] : Env) env.insert(name, value);
  Process.setProcessEnvironment(env);
  Process.start(QStringLiteral(CALDRIN_CLI_PATH), Args);
  Process.waitForStarted();
  Process.write(Input.data(), static_cast<qint64>(Input.size()));
  // Closing the channel gives the CLI end of input right after Input.
  if (Mode == TInput::Close) Process.closeWriteChannel();
}

void TCliProcess::Write(std::string_view Text) { Process.write(Text.data(), static_cast<qint64>(Text.size())); }

void TCliProcess::CloseInput() { Process.closeWriteChannel(); }

bool TCliProcess::WaitLines(std::size_t Count, std::chrono::milliseconds Timeout) {
  return icqtest::WaitUntil(
      [&] {
        Collect();
        // Counts newlines in everything collected so far, not only in the newest output.
        return static_cast<std::size_t>(std::count(OutText.begin(), OutText.end(), '\n')) >= Count;
      },
      Timeout);
}

bool TCliProcess::WaitError(std::string_view Text, std::chrono::milliseconds Timeout) {
  return icqtest::WaitUntil(
      [&] {
        Collect();
        return ErrText.find(Text) != std::string::npos;
      },
      Timeout);
}

TCliProcess::~TCliProcess() {
  // A process still running is killed and waited for, so it never outlives its test.
  if (Process.state() != QProcess::NotRunning) {
    Process.kill();
    Process.waitForFinished();
  }
}

void TCliProcess::Collect() {
  // Output is appended on every call, so OutText and ErrText keep everything across waits; each
  // wait calls this inside its loop.
  OutText += Process.readAllStandardOutput().toStdString();
  ErrText += Process.readAllStandardError().toStdString();
}

bool TCliProcess::WaitFinished(std::chrono::milliseconds Timeout) {
  const bool done = icqtest::WaitUntil([&] { return Process.state() == QProcess::NotRunning; }, Timeout);
  // Collecting after the wait picks up output written just before the process exited.
  Collect();
  return done;
}

bool TCliProcess::WaitOutput(std::string_view Text, std::chrono::milliseconds Timeout) {
  return icqtest::WaitUntil(
      [&] {
        Collect();
        return OutText.find(Text) != std::string::npos;
      },
      Timeout);
}

int TCliProcess::ExitCode() const {
  // A process ended by a signal it does not handle is not a normal exit and gives -1, so an exit
  // status of 0 after Signal means the CLI exited by itself.
  if (Process.state() != QProcess::NotRunning || Process.exitStatus() != QProcess::NormalExit) return -1;
  return Process.exitCode();
}

const std::string& TCliProcess::Out() {
  Collect();
  return OutText;
}

const std::string& TCliProcess::Err() {
  Collect();
  return ErrText;
}

void TCliProcess::Signal(int Number) {
  // A process already gone has no id; 0 would signal the whole process group.
  const auto pid = static_cast<pid_t>(Process.processId());
  if (pid > 0) ::kill(pid, Number);
}

namespace {

std::string Be16(std::uint16_t Value) {
  // Big-endian: 0x1234 gives the bytes 12 34.
  return {static_cast<char>(Value >> 8), static_cast<char>(Value & 0xFF)};
}

}  // namespace

std::string Flap(std::uint8_t Channel, std::uint16_t Sequence, std::string_view Data) {
  // A 6-byte header (2A, channel, sequence, data length) followed by the data; Greeting() gives 2A
  // 01 00 01 00 04 00 00 00 01.
  std::string frame = "\x2A";
  frame += static_cast<char>(Channel);
  frame += Be16(Sequence) + Be16(static_cast<std::uint16_t>(Data.size()));
  frame += Data;
  return frame;
}

std::string Snac(std::uint16_t Family, std::uint16_t SubType, std::string_view Body) {
  // Always channel 2 and sequence 1; family and subtype are followed by six zero bytes and then
  // the body.
  return Flap(2, 1, Be16(Family) + Be16(SubType) + std::string(6, '\0') + std::string(Body));
}

std::string Tlv(std::uint16_t Type, std::string_view Value) {
  // Type and value length, each 2 bytes big-endian, then the value.
  return Be16(Type) + Be16(static_cast<std::uint16_t>(Value.size())) + std::string(Value);
}

std::string Greeting() { return Flap(1, 1, std::string("\0\0\0\1", 4)); }

std::string NewUINAnswer(std::uint32_t Number) {
  std::string body = Be16(0x0001) + std::string(44, '\0');
  // The number is appended little-endian: 123456789 = 0x075BCD15 gives 15 CD 5B 07.
  for (int i = 0; i < 4; ++i) body += static_cast<char>((Number >> (8 * i)) & 0xFF);
  return Snac(0x0017, 0x0005, body);
}

std::string LoginReply(std::string_view Tlvs) { return Flap(4, 1, Tlvs); }

std::size_t CompleteFrames(std::string_view Stream) {
  std::size_t count = 0;
  std::size_t at = 0;
  // Reads each length from header bytes 4 and 5 and stops at a partial header or frame: a 10-byte
  // greeting followed by 3 more bytes counts 1.
  while (at + 6 <= Stream.size()) {
    const std::size_t length =
        static_cast<std::size_t>(static_cast<unsigned char>(Stream[at + 4])) << 8 | static_cast<unsigned char>(Stream[at + 5]);
    if (at + 6 + length > Stream.size()) break;
    ++count;
    at += 6 + length;
  }
  return count;
}

bool WaitFrames(icqtest::ScriptedPeer& Peer, std::size_t Count) {
  // Counts from the start of the received bytes, so anything that is not a frame in front of them
  // must be cut off first, as the proxy test does.
  return icqtest::WaitUntil([&] { return CompleteFrames(Peer.Received()) >= Count; });
}

std::string HexOf(std::string_view Bytes) { return icqtest::ToHex(Bytes.data(), Bytes.size()); }

}  // namespace clitest
