// Starting and stopping the real SOCKS servers of the proxy tests.
#include "tests/support/SocksServers.h"

#include "tests/support/EventLoop.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace icqtest {

namespace {

constexpr int StartAttempts = 5;
constexpr auto StartDeadline = std::chrono::seconds(10);
constexpr auto StopDeadline = std::chrono::seconds(5);

bool PortAccepts(unsigned short Port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(Port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

std::string ReadFile(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace

unsigned short FreeLoopbackPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  unsigned short port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  ::close(fd);
  return port;
}

std::string FindProgram(const std::string& Name) {
  std::string dirs = std::getenv("PATH") ? std::getenv("PATH") : "";
  // danted lives in /usr/sbin, which is not in the PATH of every user.
  dirs += ":/usr/sbin:/usr/local/sbin:/sbin:/usr/bin:/bin";
  std::istringstream in(dirs);
  std::string dir;
  while (std::getline(in, dir, ':')) {
    if (dir.empty()) continue;
    std::string path = dir + "/" + Name;
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return {};
}

SocksServerProcess::~SocksServerProcess() {
  Stop();
  if (!Dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(Dir_, ec);
  }
}

bool SocksServerProcess::Start() {
  Stop();
  Error_.clear();
  const std::string program = FindProgram(ProgramName());
  if (program.empty()) {
    Error_ = ProgramName() + " is not installed (scripts/install-deps.sh installs it)";
    return false;
  }
  // Children the server forks outlive it by a moment when it stops: have them handed to
  // this process rather than to init, so that Stop() can reap them.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  if (Dir_.empty()) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "caldrin-socks-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) {
      Error_ = std::string("mkdtemp: ") + std::strerror(errno);
      return false;
    }
    Dir_ = tmpl;
  }
  for (int attempt = 0; attempt < StartAttempts; ++attempt) {
    unsigned short port = FreeLoopbackPort();
    if (port != 0 && StartOnce(program, port)) return true;
  }
  return false;
}

bool SocksServerProcess::StartOnce(const std::string& Program, unsigned short Port) {
  std::vector<std::string> args = Arguments(Port);
  args.insert(args.begin(), Program);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  const std::string output = Dir_ + "/output.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0666);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A group of its own, so that the server and every child it forks can be stopped together.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, Program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    Error_ = "cannot start " + Program + ": " + std::strerror(rc);
    return false;
  }
  Pid_ = pid;
  Port_ = Port;

  bool exited = false;
  bool up = WaitUntil(
      [&] {
        int status = 0;
        if (::waitpid(Pid_, &status, WNOHANG) == Pid_) {
          exited = true;
          return true;
        }
        return PortAccepts(Port);
      },
      StartDeadline);
  if (up && !exited) return true;
  if (exited) {
    Pid_ = -1;
    Error_ = Program + " exited at start (port " + std::to_string(Port) + "):\n" + Log();
  } else {
    Error_ = Program + " did not accept on port " + std::to_string(Port) + " in time:\n" + Log();
  }
  Stop();
  return false;
}

void SocksServerProcess::Stop() {
  if (Pid_ <= 0) return;
  const pid_t pid = Pid_;
  Pid_ = -1;
  ::kill(pid, SIGTERM);
  // Wait for the exit without reaping: while the leader is not reaped its group id stays
  // ours, so whatever is left of the group (the server's own children) can go too.
  WaitUntil(
      [&] {
        siginfo_t info{};
        return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == pid;
      },
      StopDeadline);
  ::kill(-pid, SIGKILL);
  // Reap the whole group: the server and the children handed over to this process.
  while (::waitpid(-pid, nullptr, 0) > 0 || errno == EINTR) {
  }
}

std::string SocksServerProcess::Log() const {
  if (Dir_.empty()) return {};
  return ReadFile(Dir_ + "/output.txt") + ReadFile(Dir_ + "/server.log");
}

std::vector<std::string> DanteServer::Arguments(unsigned short Port) {
  const std::string config = Dir() + "/danted.conf";
  std::ofstream out(config, std::ios::trunc);
  out << "logoutput: " << Dir() << "/server.log\n"
      << "internal: 127.0.0.1 port = " << Port << "\n"
      << "external: 127.0.0.1\n"
      << "clientmethod: none\n"
      << "socksmethod: none\n"
      << "client pass {\n  from: 127.0.0.0/8 to: 0.0.0.0/0\n}\n"
      << "socks pass {\n  from: 127.0.0.0/8 to: 0.0.0.0/0\n  protocol: tcp\n}\n";
  out.close();
  // -N 1: one process of each kind is enough; -p: the pid file in the private folder,
  // since the default under /run is not writable for other users than root.
  return {"-f", config, "-p", Dir() + "/danted.pid", "-N", "1"};
}

std::vector<std::string> MicroSocksServer::Arguments(unsigned short Port) {
  return {"-i", "127.0.0.1", "-p", std::to_string(Port), "-u", User_, "-P", Password_};
}

}  // namespace icqtest
