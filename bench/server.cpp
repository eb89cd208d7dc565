// The server's rows: registrations against the same hash flat out, a client that never
// reads, running out of descriptors, abandoned logins, and idle connections. Each starts its
// own caldrin-server (CALDRIN_BENCH_SERVER overrides the program) and drives it with
// caldrin-load or with raw sockets; each row reports its figure beside its baseline.
#include "tools/server/PasswordHash.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

// An empty or unset CALDRIN_BENCH_SERVER falls back to the path built into the benchmark.
QString ServerPath() {
  const QByteArray path = qgetenv("CALDRIN_BENCH_SERVER");
  return path.isEmpty() ? QStringLiteral(CALDRIN_SERVER_PATH) : QString::fromLocal8Bit(path);
}

/// Options that let one address do as much as a load run needs.
const QStringList Generous = {"--registrations-per-hour", "1000000", "--logins-per-minute", "1000000",
                              "--connections-per-address", "100000"};

// One server per row, on a port the system picks on loopback. The database and stderr log live in
// a fresh temporary folder. Destruction asks it to stop, then kills it after 5 seconds.
struct TServerRun {
  QProcess Process;
  std::uint16_t Port = 0;
  QTemporaryDir Folder;

  bool Start(QStringList Args, unsigned OpenFiles = 0) {
    Args = QStringList{"--listen", "127.0.0.1:0", "--db", Folder.filePath("bench.db")} + Args;
    if (OpenFiles != 0) {
      // The modifier runs in the child between fork and exec. Only the server gets the descriptor
      // limit, as both its soft and hard limit.
      Process.setChildProcessModifier([OpenFiles] {
        const rlimit limit{OpenFiles, OpenFiles};
        ::setrlimit(RLIMIT_NOFILE, &limit);
      });
    }
    Process.setStandardErrorFile(Folder.filePath("server.log"));
    Process.start(ServerPath(), Args);
    // Start fails unless the server prints a line within 10 seconds. The port is the number after
    // the line's last colon, so "…:40123" gives 40123, and a 0 or unparsable value fails.
    if (!Process.waitForReadyRead(10000)) return false;
    const QByteArray line = Process.readLine().trimmed();
    Port = static_cast<std::uint16_t>(line.mid(line.lastIndexOf(':') + 1).toUInt());
    return Port != 0;
  }
  ~TServerRun() {
    Process.terminate();
    if (!Process.waitForFinished(5000)) Process.kill();
    Process.waitForFinished();
  }
  std::string Log() const {
    std::ifstream in(Folder.filePath("server.log").toStdString());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  pid_t Pid() const { return static_cast<pid_t>(Process.processId()); }
};

// VmRSS is given in kB, so dividing by 1024 gives MiB. A missing line gives 0.
double RssMiB(pid_t Pid) {
  std::ifstream in("/proc/" + std::to_string(Pid) + "/status");
  std::string word;
  while (in >> word) {
    if (word == "VmRSS:") {
      double kib = 0;
      in >> kib;
      return kib / 1024.0;
    }
  }
  return 0;
}

// The process name sits in parentheses and may hold spaces, so parsing starts two characters past
// the last ')', at field 3. Fields 14 and 15, user and system time in clock ticks, are summed and
// divided by ticks per second.
double CpuSeconds(pid_t Pid) {
  std::ifstream in("/proc/" + std::to_string(Pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14 || i == 15) ticks += std::stod(field);
  }
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Blocks until caldrin-load exits. Each output line that parses as a non-empty JSON object is
// keyed by its "phase" value, and a later line with the same phase replaces an earlier one.
std::map<std::string, QJsonObject> RunLoad(std::uint16_t Port, const QStringList& Args) {
  QProcess load;
  load.start(QStringLiteral(CALDRIN_LOAD_PATH),
             QStringList{"--server", "127.0.0.1:" + QString::number(Port), "--json"} + Args);
  load.waitForFinished(-1);
  std::map<std::string, QJsonObject> phases;
  for (const QByteArray& line : load.readAllStandardOutput().split('\n')) {
    const QJsonObject phase = QJsonDocument::fromJson(line).object();
    if (!phase.isEmpty()) phases[phase.value("phase").toString().toStdString()] = phase;
  }
  return phases;
}

// The receive buffer is set before connect so it applies to the connection. The socket becomes
// non-blocking only after a blocking connect succeeds, and -1 reports any failure.
int Connect(std::uint16_t Port, int ReceiveBuffer = 0) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (ReceiveBuffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &ReceiveBuffer, sizeof ReceiveBuffer);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(Port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  return fd;
}

/// Reads what is there within Wait; the byte count, -1 once the peer has closed.
long ReadSome(int Fd, std::chrono::milliseconds Wait) {
  pollfd p{Fd, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(Wait.count())) <= 0) return 0;
  char buffer[4096];
  const ssize_t got = ::recv(Fd, buffer, sizeof buffer, 0);
  // A single recv per call: 0 on time-out or error, -1 once the peer has closed, otherwise the
  // byte count, which is at most 4096.
  return got == 0 ? -1 : (got < 0 ? 0 : got);
}

// Big-endian 16 bits: 0x1234 gives the bytes 0x12, 0x34.
std::string Be16(std::uint16_t V) { return {static_cast<char>(V >> 8), static_cast<char>(V & 0xFF)}; }
// Frame layout: 0x2A, the channel, a fixed sequence of 1, the big-endian length, then the data.
// Data must stay under 65536 bytes.
std::string Flap(char Channel, const std::string& Data) {
  return std::string("\x2A", 1) + Channel + Be16(1) + Be16(static_cast<std::uint16_t>(Data.size())) + Data;
}
// The channel-1 frame sent first on each raw connection.
const std::string Hello = Flap(1, std::string("\x00\x00\x00\x01", 4));
/// A new-account request with an empty password: answered at once, no hash.
const std::string EmptyRegistration =
    Flap(2, Be16(0x17) + Be16(0x04) + std::string(6, '\0') + Be16(1) + Be16(45) + std::string(40, '\0') +
                std::string("\x01\x00\x00\x00\x00", 5));
// A channel-1 frame: the same four bytes as Hello, then type-length-value fields 1 (UIN) and 2
// (password).
std::string Login(const std::string& UIN, const std::string& Password) {
  return Flap(1, std::string("\x00\x00\x00\x01", 4) + Be16(1) + Be16(static_cast<std::uint16_t>(UIN.size())) + UIN +
                     Be16(2) + Be16(static_cast<std::uint16_t>(Password.size())) + Password);
}

/// Argon2id at the server's default cost on every core, for Duration.
double HashesPerSecond(std::chrono::milliseconds Duration) {
  // At least two threads, even when hardware_concurrency reports 0 or 1.
  const unsigned threads = std::max(2u, std::thread::hardware_concurrency());
  std::atomic<long> done{0};
  const auto end = TClock::now() + Duration;
  std::vector<std::thread> workers;
  const auto start = TClock::now();
  for (unsigned i = 0; i < threads; ++i) {
    workers.emplace_back([&] {
      while (TClock::now() < end) {
        // DoNotOptimize keeps the otherwise unused hash from being optimised away.
        benchmark::DoNotOptimize(icq::server::HashPassword("a password", icq::server::THashCost{}));
        ++done;
      }
    });
  }
  for (auto& worker : workers) worker.join();
  // The elapsed time runs to the last join, so hashes that finish after the deadline count in both
  // the numerator and the denominator.
  return static_cast<double>(done) / std::chrono::duration<double>(TClock::now() - start).count();
}

// The upper middle element: index 2 of 5 rounds, index 2 of 4. An empty list gives 0.
double Median(std::vector<double> Values) {
  std::sort(Values.begin(), Values.end());
  return Values.empty() ? 0 : Values[Values.size() / 2];
}

/// Registrations through caldrin-server and caldrin-load, each round beside the hash flat
/// out right after it: this machine's speed drifts by more than the gap being measured, so
/// each round's ratio compares two neighbouring windows, and the row gives their median and
/// range. Arg 0 keeps the accounts in a database file (a durable commit per account), arg 1
/// in memory (no disk write), which shows what the commit costs.
void Registrations(benchmark::State& State) {
  constexpr int Rounds = 5;
  for (auto _ : State) {
    std::vector<double> rates, flats, ratios, p99s;
    for (int round = 0; round < Rounds; ++round) {
      TServerRun server;
      QStringList args = Generous + QStringList{"--hashes-per-address", "64"};
      if (State.range(0) == 1) args += QStringList{"--db", ":memory:"};
      if (!server.Start(args)) return State.SkipWithError("no server");
      const auto phases = RunLoad(server.Port, {"--registrations", "150", "--concurrency", "8"});
      if (!phases.count("registrations")) return State.SkipWithError("no registrations phase");
      const QJsonObject phase = phases.at("registrations");
      const double flat = HashesPerSecond(3s);
      rates.push_back(phase.value("perSecond").toDouble());
      flats.push_back(flat);
      // For example, 40 registrations/s against 50 hashes/s gives 0.8. A flat rate of 0 records 0
      // instead of dividing.
      ratios.push_back(flat > 0 ? rates.back() / flat : 0);
      p99s.push_back(phase.value("p99").toDouble());
    }
    State.counters["registrations/s"] = Median(rates);
    State.counters["hashes/s"] = Median(flats);
    State.counters["ratio"] = Median(ratios);
    // ratios always holds Rounds entries here, since any failed round returns before the counters
    // are set.
    State.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
    State.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
    State.counters["p99_ms"] = Median(p99s);
  }
}

void ClientThatNeverReads(benchmark::State& State) {
  for (auto _ : State) {
    TServerRun server;
    if (!server.Start({})) return State.SkipWithError("no server");
    const double before = RssMiB(server.Pid());
    // A 4096-byte receive buffer that is never read, so the server's answers back up quickly.
    const int fd = Connect(server.Port, 4096);
    std::string burst = Hello;
    // One hello, then 1000 empty-password registrations, which are answered without hashing. Each
    // send repeats the whole burst.
    for (int i = 0; i < 1000; ++i) burst += EmptyRegistration;
    const auto start = TClock::now();
    double peak = before;
    bool closed = false;
    double closedAfter = 0;
    while (TClock::now() - start < 20s) {
      const ssize_t sent = ::send(fd, burst.data(), burst.size(), MSG_NOSIGNAL);
      // EAGAIN only means the socket's send buffer is full. Any other error ends the run and
      // counts as the server having closed the connection.
      if (sent < 0 && errno != EAGAIN) {
        closed = true;
        closedAfter = std::chrono::duration<double>(TClock::now() - start).count();
        break;
      }
      peak = std::max(peak, RssMiB(server.Pid()));
      // Waits up to 10 ms for room to send before trying again.
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, 10);
    }
    ::close(fd);
    State.counters["rss_before_MiB"] = before;
    State.counters["rss_peak_MiB"] = peak;
    State.counters["closed"] = closed ? 1 : 0;
    State.counters["closed_after_s"] = closedAfter;
  }
}

void OutOfDescriptors(benchmark::State& State) {
  for (auto _ : State) {
    TServerRun server;
    // The server is held to 256 descriptors, while 400 connections are opened below.
    if (!server.Start(Generous, 256)) return State.SkipWithError("no server");
    const double idleStart = CpuSeconds(server.Pid());
    std::this_thread::sleep_for(2s);
    // CPU seconds per wall second, idle over 2 seconds; the counters turn it into a percentage.
    const double idleCpu = (CpuSeconds(server.Pid()) - idleStart) / 2.0;
    std::vector<int> fds;
    for (int i = 0; i < 400; ++i) fds.push_back(Connect(server.Port));
    // Gives the server time to reach its limit before CPU is measured over 3 seconds.
    std::this_thread::sleep_for(500ms);
    const double start = CpuSeconds(server.Pid());
    std::this_thread::sleep_for(3s);
    const double busy = (CpuSeconds(server.Pid()) - start) / 3.0;
    // A connection it accepted is still answered.
    long answered = 0;
    (void)ReadSome(fds.front(), 1000ms);
    ::send(fds.front(), (Hello + EmptyRegistration).data(), Hello.size() + EmptyRegistration.size(), MSG_NOSIGNAL);
    const auto asked = TClock::now();
    while (answered <= 0 && TClock::now() - asked < 5s) answered = ReadSome(fds.front(), 100ms);
    const std::string log = server.Log();
    std::size_t said = 0;
    // Counts every occurrence of the phrase in the server log.
    for (auto at = log.find("out of file descriptors"); at != std::string::npos;
         at = log.find("out of file descriptors", at + 1))
      ++said;
    for (int fd : fds) ::close(fd);
    State.counters["cpu_idle_%"] = idleCpu * 100;
    State.counters["cpu_exhausted_%"] = busy * 100;
    State.counters["held_answered"] = answered > 0 ? 1 : 0;
    State.counters["log_lines"] = static_cast<double>(said);
  }
}

void AbandonedLogins(benchmark::State& State) {
  for (auto _ : State) {
    TServerRun server;
    const auto hashes = std::to_string(State.range(0));
    // Row arguments 4 and 1000 set --hashes-per-address.
    if (!server.Start(Generous + QStringList{"--hashes-per-address", QString::fromStdString(hashes)}))
      return State.SkipWithError("no server");
    // A lone registration before the abandoned logins gives the baseline latency.
    const auto alone = RunLoad(server.Port, {"--registrations", "1"});
    std::vector<int> fds;
    // 200 connections each send a hello and a login, then are closed 200 ms later without reading
    // anything.
    for (int i = 0; i < 200; ++i) {
      const int fd = Connect(server.Port);
      const std::string request = Hello + Login("100000", "abandoned");
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
      fds.push_back(fd);
    }
    std::this_thread::sleep_for(200ms);
    for (int fd : fds) ::close(fd);
    // CPU is counted from just before the second registration until one second after it ends.
    const double cpuStart = CpuSeconds(server.Pid());
    const auto after = RunLoad(server.Port, {"--registrations", "1"});
    std::this_thread::sleep_for(1s);
    // The p50 of a single registration; 0 when the load run reported no such phase.
    State.counters["registration_alone_ms"] = alone.count("registrations") ? alone.at("registrations").value("p50").toDouble() : 0;
    State.counters["registration_after_ms"] = after.count("registrations") ? after.at("registrations").value("p50").toDouble() : 0;
    State.counters["cpu_s_after_leaving"] = CpuSeconds(server.Pid()) - cpuStart;
  }
}

void IdleConnections(benchmark::State& State) {
  constexpr int Count = 10000;
  // Raises this process's soft descriptor limit to its hard limit so it can open the 10000
  // sockets. The server gets that hard limit as both of its limits.
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
  for (auto _ : State) {
    TServerRun server;
    if (!server.Start(Generous, static_cast<unsigned>(limit.rlim_max))) return State.SkipWithError("no server");
    std::this_thread::sleep_for(300ms);
    const double before = RssMiB(server.Pid());
    std::vector<int> fds;
    for (int i = 0; i < Count; ++i) {
      const int fd = Connect(server.Port);
      // Stops at the first failed connect; only sockets that connected are kept.
      if (fd < 0) break;
      fds.push_back(fd);
    }
    // Every one greeted: accepted and set up by the server.
    std::size_t greeted = 0;
    for (int fd : fds) {
      // Checked one at a time, up to 2 seconds each. A connection counts as greeted when any byte
      // arrives, and a close does not count.
      if (ReadSome(fd, 2000ms) > 0) ++greeted;
    }
    const double after = RssMiB(server.Pid());
    for (int fd : fds) ::close(fd);
    State.counters["connections"] = static_cast<double>(greeted);
    // For example, RSS rising from 10 to 50 MiB over 10000 greeted connections gives 40 × 1024 /
    // 10000 ≈ 4.1 KiB each.
    State.counters["KiB_each"] = greeted ? (after - before) * 1024 / static_cast<double>(greeted) : 0;
  }
}

// Each row body runs once. Registrations runs for arg 0 (file database) and arg 1 (memory);
// AbandonedLogins runs for 4 and for 1000.
BENCHMARK(Registrations)->ArgName("in_memory")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(ClientThatNeverReads)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(OutOfDescriptors)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(AbandonedLogins)->Arg(4)->Arg(1000)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(IdleConnections)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  // The Qt core application exists before any row starts its processes.
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
