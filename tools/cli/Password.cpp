// Reading the password: the first line of a pipe or file, or asked at the terminal without echo.
#include "tools/cli/Password.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>
#include <termios.h>
#include <unistd.h>

namespace icq::cli {

namespace {

// Terminal state to put back if a signal ends the process while echo is off.
struct termios SavedTerminal;
volatile sig_atomic_t SavedFd = -1;
constexpr int RestoredSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction PreviousActions[std::size(RestoredSignals)];

extern "C" void RestoreTerminalAndReraise(int Signal) {
  if (SavedFd >= 0) tcsetattr(SavedFd, TCSANOW, &SavedTerminal);
  // Back to the default action, then the signal again, so the process ends as it would have.
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(Signal, &dfl, nullptr);
  raise(Signal);
}

void WriteAll(int Fd, std::string_view Text) {
  while (!Text.empty()) {
    const ssize_t n = write(Fd, Text.data(), Text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    Text.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Reads up to the first line end or the end of the stream, at most Limit bytes; what came
// after the line end goes to Rest. Returns nullopt when the stream ends (or fails) before
// any byte.
std::optional<std::string> ReadLine(int Fd, std::size_t Limit, std::string& Rest) {
  std::string data;
  char chunk[4096];
  while (data.size() < Limit && data.find('\n') == std::string::npos) {
    const std::size_t room = std::min(sizeof chunk, Limit - data.size());
    const ssize_t n = read(Fd, chunk, room);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data.append(chunk, static_cast<std::size_t>(n));
  }
  Rest = AfterFirstLine(data);
  return FirstLine(data);
}

// Asks once at the terminal with echo off.
std::optional<std::string> AskWithoutEcho(int Fd, int PromptFd, std::string_view Prompt, std::string& Rest) {
  struct termios quiet = SavedTerminal;
  quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
  quiet.c_lflag |= ECHONL;
  tcsetattr(Fd, TCSAFLUSH, &quiet);
  WriteAll(PromptFd, Prompt);
  auto line = ReadLine(Fd, MaxPasswordInput, Rest);
  tcsetattr(Fd, TCSAFLUSH, &SavedTerminal);
  return line;
}

TPasswordResult Failure(std::string Message) {
  TPasswordResult result;
  result.Error = std::move(Message);
  return result;
}

}  // namespace

std::string AfterFirstLine(std::string_view Input) {
  const auto end = Input.find('\n');
  return end == std::string_view::npos ? std::string() : std::string(Input.substr(end + 1));
}

std::optional<std::string> FirstLine(std::string_view Input) {
  if (Input.empty()) return std::nullopt;
  const auto end = Input.find('\n');
  if (end == std::string_view::npos) return std::string(Input);
  std::string_view line = Input.substr(0, end);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return std::string(line);
}

TPasswordResult ReadPassword(int Fd, int PromptFd, bool Confirm) {
  if (!isatty(Fd) || tcgetattr(Fd, &SavedTerminal) != 0) {
    std::string rest;
    auto line = ReadLine(Fd, MaxPasswordInput, rest);
    if (!line) return Failure("no password on standard input");
    TPasswordResult result;
    result.Rest = std::move(rest);
    result.Ok = true;
    result.Password = std::move(*line);
    return result;
  }

  // While echo is off, a signal that ends the process puts the terminal back first.
  SavedFd = Fd;
  struct sigaction restore;
  std::memset(&restore, 0, sizeof restore);
  restore.sa_handler = RestoreTerminalAndReraise;
  sigemptyset(&restore.sa_mask);
  for (std::size_t i = 0; i < std::size(RestoredSignals); ++i)
    sigaction(RestoredSignals[i], &restore, &PreviousActions[i]);

  TPasswordResult result;
  auto first = AskWithoutEcho(Fd, PromptFd, "Password: ", result.Rest);
  if (!first) {
    result.Error = "no password given";
  } else if (Confirm) {
    auto second = AskWithoutEcho(Fd, PromptFd, "Password again: ", result.Rest);
    if (!second)
      result.Error = "no password given";
    else if (*second != *first)
      result.Error = "the two passwords do not match";
    else
      result.Ok = true;
  } else {
    result.Ok = true;
  }
  if (result.Ok) result.Password = std::move(*first);

  for (std::size_t i = 0; i < std::size(RestoredSignals); ++i)
    sigaction(RestoredSignals[i], &PreviousActions[i], nullptr);
  SavedFd = -1;
  return result;
}

namespace {
constexpr int EchoOffSignals[] = {SIGHUP, SIGQUIT};
struct sigaction EchoOffPrevious[std::size(EchoOffSignals)];
}  // namespace

TEchoOff::TEchoOff(int Fd) {
  if (!isatty(Fd) || tcgetattr(Fd, &SavedTerminal) != 0) return;
  Active = true;
  SavedFd = Fd;
  struct sigaction restore;
  std::memset(&restore, 0, sizeof restore);
  restore.sa_handler = RestoreTerminalAndReraise;
  sigemptyset(&restore.sa_mask);
  for (std::size_t i = 0; i < std::size(EchoOffSignals); ++i)
    sigaction(EchoOffSignals[i], &restore, &EchoOffPrevious[i]);
  struct termios quiet = SavedTerminal;
  quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
  quiet.c_lflag |= ECHONL;
  tcsetattr(Fd, TCSANOW, &quiet);
}

TEchoOff::~TEchoOff() {
  if (!Active) return;
  tcsetattr(SavedFd, TCSANOW, &SavedTerminal);
  for (std::size_t i = 0; i < std::size(EchoOffSignals); ++i)
    sigaction(EchoOffSignals[i], &EchoOffPrevious[i], nullptr);
  SavedFd = -1;
}

}  // namespace icq::cli
