// Real SOCKS servers for the proxy tests: Dante (SOCKS4, SOCKS5 without authentication)
// and MicroSocks (SOCKS5 with user name and password), each started on a free loopback port.
#pragma once

#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace icqtest {

/// One server program run in its own process group with a private temporary directory.
/// Start() picks a free port on 127.0.0.1, starts the program and waits until the port
/// accepts connections; the destructor stops the program (SIGTERM, then SIGKILL) and
/// removes the directory. Failures are returned as text for the test to report.
class SocksServerProcess {
 public:
  SocksServerProcess() = default;
  SocksServerProcess(const SocksServerProcess&) = delete;
  SocksServerProcess& operator=(const SocksServerProcess&) = delete;
  virtual ~SocksServerProcess();

  /// Starts the server; on failure returns false and Error() says why.
  bool Start();
  void Stop();

  unsigned short Port() const { return Port_; }
  bool Running() const { return Pid_ > 0; }
  const std::string& Error() const { return Error_; }
  /// Everything the server wrote to its log and to its standard output and error so far.
  std::string Log() const;

 protected:
  /// The program's argument vector for the given port (Program() is argv[0]);
  /// may write configuration files into Dir().
  virtual std::vector<std::string> Arguments(unsigned short Port) = 0;
  virtual std::string ProgramName() const = 0;
  const std::string& Dir() const { return Dir_; }

 private:
  bool StartOnce(const std::string& Program, unsigned short Port);

  std::string Dir_;
  std::string Error_;
  pid_t Pid_ = -1;
  unsigned short Port_ = 0;
};

/// Dante's danted: SOCKS4 and SOCKS5 with no authentication, for clients on 127.0.0.0/8,
/// connecting out from 127.0.0.1. It understands SOCKS5 domain names (it resolves them
/// itself) but not the SOCKS4A extension.
class DanteServer : public SocksServerProcess {
 protected:
  std::vector<std::string> Arguments(unsigned short Port) override;
  std::string ProgramName() const override { return "danted"; }
};

/// MicroSocks: SOCKS5 that accepts only RFC 1929 user name and password authentication
/// with the given credentials.
class MicroSocksServer : public SocksServerProcess {
 public:
  MicroSocksServer(std::string User, std::string Password)
      : User_(std::move(User)), Password_(std::move(Password)) {}

 protected:
  std::vector<std::string> Arguments(unsigned short Port) override;
  std::string ProgramName() const override { return "microsocks"; }

 private:
  std::string User_;
  std::string Password_;
};

/// A port on 127.0.0.1 that was free a moment ago (bound to port 0, then released).
unsigned short FreeLoopbackPort();

/// Full path of an installed program, searched in PATH and the sbin folders; empty if absent.
std::string FindProgram(const std::string& Name);

}  // namespace icqtest
