// caldrin-cli run as a program in the tests, and the server frames a scripted peer plays.
#pragma once

#include "tests/support/ScriptedPeer.h"

#include <QProcess>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace clitest {

/// Whether the standard input of a caldrin-cli process stays open after its first input.
enum class TInput { Close, KeepOpen };

/// One caldrin-cli process. Its environment is the test's without CALDRIN_SERVER,
/// ALL_PROXY and all_proxy, plus Env; Input is written to its standard input, which is
/// then closed unless KeepOpen (for a login that should run until told otherwise). The
/// destructor kills a process still running.
class TCliProcess {
 public:
  TCliProcess(const QStringList& Args, const std::string& Input, const std::map<QString, QString>& Env = {},
              TInput Mode = TInput::Close);
  ~TCliProcess();

  /// Writes more to standard input (kept open), and closes it.
  void Write(std::string_view Text);
  void CloseInput();
  /// Runs the event loop until standard output holds Count lines.
  bool WaitLines(std::size_t Count, std::chrono::milliseconds Timeout = std::chrono::seconds(5));
  /// Runs the event loop until standard error holds Text.
  bool WaitError(std::string_view Text, std::chrono::milliseconds Timeout = std::chrono::seconds(5));

  /// Runs the event loop until the process has ended.
  bool WaitFinished(std::chrono::milliseconds Timeout = std::chrono::seconds(10));
  /// Runs the event loop until standard output holds Text.
  bool WaitOutput(std::string_view Text, std::chrono::milliseconds Timeout = std::chrono::seconds(5));
  /// Exit status, or -1 when the process did not exit by itself (crash, signal, still running).
  int ExitCode() const;
  /// Everything written so far.
  const std::string& Out();
  const std::string& Err();
  /// Sends a signal to the process.
  void Signal(int Number);

 private:
  void Collect();
  QProcess Process;
  std::string OutText;
  std::string ErrText;
};

// ---- Frames of the server.

std::string Flap(std::uint8_t Channel, std::uint16_t Sequence, std::string_view Data);
std::string Snac(std::uint16_t Family, std::uint16_t SubType, std::string_view Body = {});
std::string Tlv(std::uint16_t Type, std::string_view Value);
/// The greeting: channel 1, data 00 00 00 01.
std::string Greeting();
/// The registration answer carrying Number.
std::string NewUINAnswer(std::uint32_t Number);
/// A login reply (channel 4) carrying the given TLVs.
std::string LoginReply(std::string_view Tlvs);
/// Number of complete frames in a byte stream.
std::size_t CompleteFrames(std::string_view Stream);
/// Runs the event loop until the peer's last connection has received Count complete frames.
bool WaitFrames(icqtest::ScriptedPeer& Peer, std::size_t Count);
/// Hex pairs of bytes, as the trace writes them.
std::string HexOf(std::string_view Bytes);

}  // namespace clitest
