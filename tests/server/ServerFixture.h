// Pieces of the server tests: the server as a program or in process, a library client
// whose events are recorded, caldrin-cli logins on it, and raw sockets for bad input.
#pragma once

#include "client/ICQClient.h"
#include "tests/cli/CliProcess.h"
#include "tools/server/Server.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>
#include <QTcpSocket>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace servertest {

/// Hashing cost the tests give new accounts (the program's floor): PBKDF2 iterations,
/// and Argon2id memory in KiB.
inline constexpr int TestIterations = 1000;
inline constexpr int TestHashMemory = 8;

/// Server settings for an in-process server: any free port, memory database, cheap hashes,
/// no limit of connections per address.
icq::server::TServerSettings InProcessSettings();

/// caldrin-server run as a program, started on 127.0.0.1 port 0 with Args added.
class TServerProcess {
 public:
  /// DataHome, when given, becomes XDG_DATA_HOME; OpenFiles, when not 0, is the
  /// program's limit of file descriptors (RLIMIT_NOFILE).
  explicit TServerProcess(const QStringList& Args, const QString& DataHome = {}, unsigned OpenFiles = 0);
  ~TServerProcess();
  /// The first line of standard output arrived: the login service's HOST:PORT.
  bool Started() const { return !Address.empty(); }
  std::string Address;
  std::uint16_t Port() const;
  /// Sends SIGTERM and waits for the end; the exit status, or -1.
  int Stop();
  /// Everything written on standard error so far.
  const std::string& Err();
  /// How many times Text appears in standard error so far.
  std::size_t CountInErr(const std::string& Text);

 private:
  QProcess Process;
  std::string OutText;
  std::string ErrText;
};

/// A library client against the server, its events recorded as lines: "registered N",
/// "refused", "signed-on", "lost", "error K MESSAGE", "offline N".
struct TTestClient {
  TTestClient();
  icq::TICQClient Client;
  std::vector<std::string> Lines;
  /// Whole frames the client received.
  std::vector<std::string> Incoming;

  void Register(std::uint16_t Port, const std::string& Password);
  void Login(std::uint16_t Port, std::uint32_t UIN, const std::string& Password,
             std::vector<std::string> Contacts = {});
  bool WaitFor(const std::string& Line, std::chrono::milliseconds Timeout = std::chrono::seconds(5));
  bool Has(const std::string& Line) const;
  /// Registers and returns the number granted, 0 on failure.
  std::uint32_t RegisterAndWait(std::uint16_t Port, const std::string& Password);
  /// Received frames of SNAC Family/SubType.
  std::vector<std::string> Received(std::uint16_t Family, std::uint16_t SubType) const;
};

/// A plain socket connected to 127.0.0.1:Port that collects what it receives.
class TRawClient {
 public:
  explicit TRawClient(std::uint16_t Port);
  bool Connected();
  void Send(std::string_view Bytes);
  /// Waits until the server has closed the connection.
  bool WaitClosed(std::chrono::milliseconds Timeout = std::chrono::seconds(5));
  /// Waits until Count bytes have arrived.
  bool WaitBytes(std::size_t Count, std::chrono::milliseconds Timeout = std::chrono::seconds(5));
  bool Closed() const { return Socket.state() == QAbstractSocket::UnconnectedState; }
  std::string Received;

 private:
  void Collect();
  QTcpSocket Socket;
};

/// A raw client signed on to Server's logged-in service with a cookie from its jar: it sets
/// Status (and the direct-connection information Direct, when given), then says it is ready.
class TRawUser {
 public:
  TRawUser(icq::server::TServer& Server, std::uint32_t UIN, std::uint32_t Status = 0, const std::string& Direct = "");
  /// The frame of command Family/SubType with Body and ReqID, on this client's next sequence number.
  std::string CommandFrame(std::uint16_t Family, std::uint16_t SubType, const std::string& Body, std::uint32_t ReqID = 0);
  void Command(std::uint16_t Family, std::uint16_t SubType, const std::string& Body, std::uint32_t ReqID = 0) {
    Send(CommandFrame(Family, SubType, Body, ReqID));
  }
  /// Writes Bytes as they stand, in one write.
  void Send(std::string_view Bytes) { Raw.Send(Bytes); }
  /// The bodies (after the SNAC header) of the received commands Family/SubType.
  std::vector<std::string> Bodies(std::uint16_t Family, std::uint16_t SubType);
  /// Waits until Count commands Family/SubType have arrived in all.
  bool WaitFor(std::uint16_t Family, std::uint16_t SubType, std::size_t Count = 1);
  /// Takes in what has arrived; Received() then holds it, whole frames first to last.
  void Collect() { Raw.WaitBytes(0); }
  const std::string& Received() const { return Raw.Received; }

  std::uint32_t UIN;

 private:
  TRawClient Raw;
  std::uint16_t Seq = 1;
};

// ---- caldrin-cli logins on caldrin-server.

/// A number as the programs write it in their JSON lines.
std::string Uin(std::uint32_t Number);
/// How many times Part stands in Text, none overlapping.
std::size_t Count(const std::string& Text, const std::string& Part);
/// caldrin-cli's arguments for a login as UIN on the server at Address.
QStringList LoginArgs(const std::string& Address, std::uint32_t UIN);
/// A caldrin-cli login on Server with the options Extra added, signed on, and taken as
/// online by the server (its client-ready frame handled, as its log says); its input
/// stays open.
std::unique_ptr<clitest::TCliProcess> SignOn(TServerProcess& Server, std::uint32_t UIN,
                                             const std::string& Password, const QStringList& Extra = {});
/// Whether a login that ends may have printed CommandError events.
enum class TCommandErrors { Allowed, Refused };
/// Ends a login with the quit command: success when it ended with exit status 0 (and,
/// Errors being Refused, printed no CommandError).
::testing::AssertionResult Leave(clitest::TCliProcess& Cli, TCommandErrors Errors = TCommandErrors::Allowed);

// ---- Frames as a client writes them: framed as caldrin-cli's tests frame the server's.
using clitest::Flap;
using clitest::Snac;
using clitest::Tlv;
/// The data of SNAC frame Frame after its 16 bytes of FLAP and SNAC headers.
std::string_view SnacBody(std::string_view Frame);

}  // namespace servertest
