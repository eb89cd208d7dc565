// Reading the password of caldrin-cli from standard input, without echo at a terminal.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace icq::cli {

/// Most bytes read from a stream that is not a terminal: a longer password is too long for
/// any request anyway, and the client refuses it.
inline constexpr std::size_t MaxPasswordInput = 65536;

/// The first line of Input without its line end (LF, or CR LF); nullopt when Input is empty.
std::optional<std::string> FirstLine(std::string_view Input);
/// What follows the first line end of Input; empty when there is none.
std::string AfterFirstLine(std::string_view Input);

/// Outcome of reading the password: Ok with Password, or the reason it could not be read.
struct TPasswordResult {
  bool Ok = false;
  std::string Password;
  std::string Error;
  /// What was read after the password's line end: the start of the commands that follow.
  std::string Rest;
};

/// Reads the password from Fd. At a terminal it prompts on PromptFd with echo turned off
/// (restored afterwards, also when a signal ends the process meanwhile), twice when Confirm
/// is set, and the two must match. Otherwise it reads the first line (at most
/// MaxPasswordInput bytes); a stream that ends before any byte gives no password. The
/// bytes read beyond the first line end are handed back in Rest.
TPasswordResult ReadPassword(int Fd, int PromptFd, bool Confirm);

/// Turns off the echo of terminal Fd (line ends are still shown) for the object's life, so
/// that the lines typed meanwhile can be read from the event loop as passwords. A SIGHUP or
/// SIGQUIT that ends the process meanwhile puts the terminal back first. Nothing happens
/// when Fd is not a terminal. One at a time, and not while ReadPassword runs.
class TEchoOff {
 public:
  explicit TEchoOff(int Fd);
  ~TEchoOff();
  TEchoOff(const TEchoOff&) = delete;
  TEchoOff& operator=(const TEchoOff&) = delete;

 private:
  bool Active = false;
};

}  // namespace icq::cli
