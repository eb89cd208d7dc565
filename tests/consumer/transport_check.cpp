// Checks the transport through the installed headers only: an echo server reached directly
// and through real SOCKS4 and SOCKS5 proxies, and the events of the common failures.
#include "net/MySocket.h"
#include "tests/support/SocksServers.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdio>
#include <string>
#include <vector>

using namespace icq;

namespace {

// Counts failed checks; main exits with 1 if there are any.
int failures = 0;

// Passes are printed too, so the output shows each route that was tried.
void Check(bool ok, const std::string& what) {
  if (!ok) {
    ++failures;
    std::fprintf(stderr, "FAILED: %s\n", what.c_str());
  } else {
    std::printf("ok: %s\n", what.c_str());
  }
}

// Runs the event loop until Done() or five seconds have passed.
template <class Pred>
bool RunUntil(Pred Done) {
  // processEvents blocks for at most 10 ms per turn, so the deadline is checked often; the final
  // Done() tells the caller whether the wait ended in success or ran out of time.
  QDeadlineTimer deadline(5000);
  while (!Done() && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
  }
  return Done();
}

// Every event of a socket, as text, and the bytes it received.
struct Recorder {
  std::vector<std::string> Events;
  std::string Received;

  void Attach(TMySock& S) {
    // Every handler captures this, so the recorder must not move after Attach.
    S.OnConnect = [this](TProxySock*) { Events.push_back("Connect"); };
    S.OnConnectError = [this](TProxySock*) { Events.push_back("ConnectError"); };
    S.OnDisconnect = [this](TProxySock*) { Events.push_back("Disconnect"); };
    // Kind is printed as a number, giving lines such as "Error 3 ..." that the failure cases
    // compare whole.
    S.OnError = [this](TProxySock*, std::uint8_t Kind, const std::string& Message) {
      Events.push_back("Error " + std::to_string(Kind) + " " + Message);
    };
    // Data can arrive over several calls, so it is appended and callers wait on the total size.
    S.OnReceive = [this](TProxySock*, int, const std::uint8_t* Buffer, std::uint32_t Len) {
      Received.append(reinterpret_cast<const char*>(Buffer), Len);
    };
  }
  bool Has(const std::string& Event) const {
    for (const auto& e : Events)
      if (e == Event) return true;
    return false;
  }
};

// One way to reach the echo server: ProxyType 0 goes direct, 1 is SOCKS4 and 2 is SOCKS5, as the
// routes table uses them.
struct Route {
  std::string Name;
  std::uint8_t ProxyType;
  std::uint16_t ProxyPort;
  bool ProxyResolve;
  bool ProxyAuth;
  std::string User, Password;
  std::string Host;
};

void Echo(const Route& R, std::uint16_t EchoPort) {
  TMySock s;
  Recorder rec;
  rec.Attach(s);
  s.Host = R.Host;
  s.Port = EchoPort;
  s.ProxyType = R.ProxyType;
  s.ProxyHost = "127.0.0.1";
  s.ProxyPort = R.ProxyPort;
  s.ProxyResolve = R.ProxyResolve;
  s.ProxyAuth = R.ProxyAuth;
  s.ProxyUser = R.User;
  s.ProxyPassword = R.Password;
  s.Connect();
  // RunUntil ends on either outcome, so the second Has tells a connection from a failure.
  const bool connected = RunUntil([&] { return rec.Has("Connect") || rec.Has("ConnectError"); }) && rec.Has("Connect");
  if (connected) {
    // The message is 22 bytes, and the wait ends once that many have come back.
    s.Send("ping through the proxy", 22);
    RunUntil([&] { return rec.Received.size() >= 22; });
  }
  Check(connected && rec.Received == "ping through the proxy", "echo " + R.Name);
}

// Expected lists the events up to and including ConnectError.
void Failure(const std::string& Name, TMySock& S, const std::vector<std::string>& Expected) {
  Recorder rec;
  rec.Attach(S);
  S.Connect();
  RunUntil([&] { return rec.Has("ConnectError"); });
  // What follows the failure (the proxy closing its end) is not part of it.
  std::vector<std::string> upToFailure;
  for (const auto& e : rec.Events) {
    upToFailure.push_back(e);
    if (e == "ConnectError") break;
  }
  Check(upToFailure == Expected, Name);
  // Prints every recorded event, later ones included, to help read a failure.
  for (const auto& e : rec.Events) std::printf("   %s\n", e.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  // Drives the event loop that the sockets and RunUntil depend on.
  QCoreApplication app(argc, argv);

  QTcpServer echo;
  // Port 0 lets the system choose; the chosen port is read back below.
  if (!echo.listen(QHostAddress::LocalHost, 0)) {
    std::fprintf(stderr, "cannot listen\n");
    return 1;
  }
  // Each accepted client gets its bytes written back as they arrive and is deleted once it
  // disconnects.
  QObject::connect(&echo, &QTcpServer::newConnection, [&echo] {
    while (QTcpSocket* c = echo.nextPendingConnection()) {
      QObject::connect(c, &QTcpSocket::readyRead, c, [c] { c->write(c->readAll()); });
      QObject::connect(c, &QTcpSocket::disconnected, c, &QObject::deleteLater);
    }
  });
  const auto echoPort = static_cast<std::uint16_t>(echo.serverPort());

  icqtest::DanteServer dante;
  // This proxy asks for a user name and password.
  icqtest::MicroSocksServer micro("caldrin", "s3cret");
  if (!dante.Start() || !micro.Start()) {
    std::fprintf(stderr, "cannot start the proxies: %s %s\n", dante.Error().c_str(), micro.Error().c_str());
    return 1;
  }

  // The by-name routes make the client resolve "localhost", except where ProxyResolve hands the
  // name to the proxy.
  const Route routes[] = {
      {"directly", 0, 0, false, false, "", "", "127.0.0.1"},
      {"directly by name", 0, 0, false, false, "", "", "localhost"},
      {"through Dante, SOCKS4", 1, dante.Port(), false, false, "", "", "127.0.0.1"},
      {"through Dante, SOCKS5", 2, dante.Port(), false, false, "", "", "localhost"},
      {"through Dante, SOCKS5, the proxy resolves", 2, dante.Port(), true, false, "", "", "localhost"},
      {"through MicroSocks, SOCKS5 with a password", 2, micro.Port(), false, true, "caldrin", "s3cret", "127.0.0.1"},
  };
  for (const auto& r : routes) Echo(r, echoPort);

  {
    TMySock s;
    s.Host = "127.0.0.1";
    // A loopback port with nothing listening, so the connect is refused.
    s.Port = icqtest::FreeLoopbackPort();
    Failure("refused port", s, {"Error 0 Cannot connect: no rote to host.", "ConnectError"});
    // The system error behind the failure stays readable after the events.
    Check(SystemErrorText(s.LastSystemError()) == "Connection refused", "refused port keeps its system error");
  }
  {
    TMySock s;
    // Names under .invalid never resolve, so this fails at resolution before any connect.
    s.Host = "no-such-host.invalid";
    s.Port = 5190;
    Failure("unknown host", s, {"Error 0 Cannot resolve host", "ConnectError"});
  }
  {
    TMySock s;
    s.Host = "127.0.0.1";
    s.Port = echoPort;
    s.ProxyType = 2;
    s.ProxyHost = "127.0.0.1";
    s.ProxyPort = micro.Port();
    s.ProxyAuth = true;
    s.ProxyUser = "caldrin";
    s.ProxyPassword = "wrong";
    // The password is wrong, so the failure comes from the SOCKS5 exchange, with kind 3.
    Failure("wrong proxy password", s, {"Error 3 SOCKS5 server cannot authenticate us", "ConnectError"});
  }

  if (failures == 0) std::puts("transport: all checks passed");
  return failures == 0 ? 0 : 1;
}
