// Bytes per second through the client socket over loopback TCP, received and sent, each
// beside a plain blocking recv()/send() loop with a 64 KiB buffer on the same connection
// kind; ends with a table of throughput ratios (client socket over plain loop). Sending
// also runs beside plain loops of 8192-byte sends, without and with TCP_NODELAY, the unit
// and the socket option the client socket keeps for every frame.
#include "net/ClSock.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>

#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <map>
#include <string>
#include <cstdlib>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t Total = 64u << 20;  // bytes per iteration
constexpr std::size_t Chunk = 64 * 1024;  // buffer of the plain loops

void Die(const char* What) {
  std::perror(What);
  std::exit(1);
}

// One turn of the event loop, sleeping until something happens, as exec() does. (The
// overload with a time limit drops WaitForMoreEvents and would spin, taking a core from
// the peer thread on a small machine.)
void Pump() { QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents); }

struct Listener {
  int Fd = -1;
  std::uint16_t Port = 0;
  Listener() {
    Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t Size = sizeof(A);
    if (::bind(Fd, reinterpret_cast<sockaddr*>(&A), sizeof(A)) != 0 || ::listen(Fd, 4) != 0 ||
        ::getsockname(Fd, reinterpret_cast<sockaddr*>(&A), &Size) != 0)
      Die("listen");
    Port = ntohs(A.sin_port);
  }
  ~Listener() { ::close(Fd); }
  int Accept() const {
    const int C = ::accept4(Fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (C < 0) Die("accept");
    return C;
  }
};

// A plain blocking client connection to L.
int PlainConnect(const Listener& L) {
  const int Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in A{};
  A.sin_family = AF_INET;
  A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  A.sin_port = htons(L.Port);
  if (::connect(Fd, reinterpret_cast<sockaddr*>(&A), sizeof(A)) != 0) Die("connect");
  return Fd;
}

// A client socket connected to L, and the accepted other end.
struct Connected {
  icq::TClSock Socket;
  int Peer = -1;
  explicit Connected(const Listener& L) {
    bool Up = false;
    Socket.OnConnect = [&](icq::TClSock*) { Up = true; };
    Socket.OnConnectError = [](icq::TClSock*) { Die("TClSock connect"); };
    Socket.Host = "127.0.0.1";
    Socket.Port = L.Port;
    Socket.Connect(true);
    Peer = L.Accept();
    while (!Up || !Socket.CanWrite) Pump();
    Socket.OnConnect = nullptr;
  }
  ~Connected() { ::close(Peer); }
};

void BlockingSend(int Fd, std::size_t Count, std::size_t Piece = Chunk) {
  std::vector<char> Buf(Piece, 'x');
  while (Count > 0) {
    const ssize_t N = ::send(Fd, Buf.data(), std::min(Count, Piece), MSG_NOSIGNAL);
    if (N <= 0) Die("send");
    Count -= static_cast<std::size_t>(N);
  }
}

std::atomic<std::size_t> PlainReads{0};

void BlockingRecv(int Fd, std::size_t Count) {
  std::vector<char> Buf(Chunk);
  while (Count > 0) {
    ++PlainReads;
    const ssize_t N = ::recv(Fd, Buf.data(), Chunk, 0);
    if (N <= 0) Die("recv");
    Count -= static_cast<std::size_t>(N);
  }
}

void BM_ReceiveClSock(benchmark::State& State) {
  Listener L;
  Connected C(L);
  std::size_t Received = 0;
  std::size_t Reads = 0;
  C.Socket.OnReceive = [&](icq::TClSock*, int, const std::uint8_t*, std::uint32_t Len) {
    Received += Len;
    ++Reads;
  };
  for (auto _ : State) {
    Received = 0;
    std::thread Sender([&] { BlockingSend(C.Peer, Total); });
    while (Received < Total) Pump();
    Sender.join();
  }
  State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * Total));
  State.counters["bytes_per_read"] = static_cast<double>(State.iterations() * Total) / static_cast<double>(Reads);
}

void BM_ReceivePlain(benchmark::State& State) {
  Listener L;
  const int Client = PlainConnect(L);
  const int Peer = L.Accept();
  PlainReads = 0;
  for (auto _ : State) {
    std::thread Sender([&] { BlockingSend(Peer, Total); });
    BlockingRecv(Client, Total);
    Sender.join();
  }
  State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * Total));
  State.counters["bytes_per_read"] = static_cast<double>(State.iterations() * Total) / static_cast<double>(PlainReads);
  ::close(Client);
  ::close(Peer);
}

void BM_SendClSock(benchmark::State& State) {
  Listener L;
  Connected C(L);
  std::vector<std::uint8_t> Piece(icq::NetBlockSize, 'y');
  for (auto _ : State) {
    std::thread Receiver(BlockingRecv, C.Peer, Total);
    std::size_t Sent = 0;
    while (Sent < Total) {
      // Keep a few blocks queued, as an application writing as fast as it can would.
      if (C.Socket.SendQueue.BlockCount() < 16) {
        C.Socket.Send(Piece.data(), icq::NetBlockSize);
        Sent += icq::NetBlockSize;
      } else {
        Pump();
      }
    }
    while (!C.Socket.SendQueue.Empty()) Pump();
    Receiver.join();
  }
  State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * Total));
}

// A plain blocking loop of Piece-byte sends to a blocking receiver, with TCP_NODELAY set
// when NoDelay.
void SendPlainLoop(benchmark::State& State, std::size_t Piece, bool NoDelay) {
  Listener L;
  const int Client = PlainConnect(L);
  const int Peer = L.Accept();
  const int On = 1;
  if (NoDelay && ::setsockopt(Client, IPPROTO_TCP, TCP_NODELAY, &On, sizeof On) != 0) Die("setsockopt");
  for (auto _ : State) {
    std::thread Receiver(BlockingRecv, Peer, Total);
    BlockingSend(Client, Total, Piece);
    Receiver.join();
  }
  State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * Total));
  ::close(Client);
  ::close(Peer);
}

void BM_SendPlain(benchmark::State& State) { SendPlainLoop(State, Chunk, false); }

// The plain loop with the client socket's own unit: one send() per 8192-byte block, as
// Send makes when the network takes each block at once.
void BM_SendPlainBlocks(benchmark::State& State) { SendPlainLoop(State, icq::NetBlockSize, false); }

// The same with TCP_NODELAY, which the client socket sets: every block is pushed to the
// peer at once instead of waiting for the previous one's acknowledgement.
void BM_SendPlainBlocksNoDelay(benchmark::State& State) { SendPlainLoop(State, icq::NetBlockSize, true); }

BENCHMARK(BM_ReceiveClSock)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_ReceivePlain)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_SendClSock)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_SendPlain)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_SendPlainBlocks)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_SendPlainBlocksNoDelay)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

// The console output, then each client socket's throughput over its plain loop's
// (medians when the benchmarks are repeated).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  explicit RatioReporter(OutputOptions Options) : ConsoleReporter(Options) {}

  void ReportRuns(const std::vector<Run>& Runs) override {
    ConsoleReporter::ReportRuns(Runs);
    for (const Run& R : Runs) {
      const bool Single = R.run_type == Run::RT_Iteration && R.repetitions <= 1;
      const bool Median = R.run_type == Run::RT_Aggregate && R.aggregate_name == "median";
      if (Single || Median) Times[R.run_name.function_name] = R.GetAdjustedRealTime();
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-10s %14s %14s %8s\n", "subject", "TClSock (ms)", "plain (ms)", "ratio");
    for (const char* Key : {"Receive", "Send"}) {
      const auto Subject = Times.find(std::string("BM_") + Key + "ClSock");
      const auto Baseline = Times.find(std::string("BM_") + Key + "Plain");
      if (Subject == Times.end() || Baseline == Times.end()) continue;
      std::printf("%-10s %14.1f %14.1f %8.2f\n", Key, Subject->second, Baseline->second,
                  Baseline->second / Subject->second);
    }
    const auto Send = Times.find("BM_SendClSock");
    const auto Blocks = Times.find("BM_SendPlainBlocks");
    if (Send != Times.end() && Blocks != Times.end())
      std::printf("%-10s %14.1f %14.1f %8.2f  (plain loop of 8 KiB sends)\n", "Send", Send->second, Blocks->second,
                  Blocks->second / Send->second);
    const auto NoDelay = Times.find("BM_SendPlainBlocksNoDelay");
    if (Send != Times.end() && NoDelay != Times.end())
      std::printf("%-10s %14.1f %14.1f %8.2f  (plain loop of 8 KiB sends, TCP_NODELAY)\n", "Send", Send->second,
                  NoDelay->second, NoDelay->second / Send->second);
  }

 private:
  std::map<std::string, double> Times;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication App(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter Reporter(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_ColorTabular
                                               : benchmark::ConsoleReporter::OO_Tabular);
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  benchmark::Shutdown();
  return 0;
}
