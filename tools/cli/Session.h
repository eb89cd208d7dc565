// One run of caldrin-cli: the client set up from the options, the trace, and the exit status.
#pragma once

#include "client/ICQClient.h"
#include "tools/cli/Options.h"

#include <memory>
#include <optional>
#include <string_view>

namespace icq::cli {

/// Exit statuses of caldrin-cli.
inline constexpr int ExitDone = 0;
inline constexpr int ExitFailure = 1;
inline constexpr int ExitUsage = 2;
inline constexpr int ExitRefused = 3;

/// Owns the client of one run. The client gets the server, proxy and time-out settings of
/// the options, and with --trace every frame goes to standard error.
class TSession {
 public:
  explicit TSession(const TOptions& Options);
  ~TSession();
  TSession(const TSession&) = delete;
  TSession& operator=(const TSession&) = delete;

  TICQClient& Client() { return *Client_; }

  /// Ends the run with Status; the first call wins, later ones do nothing. May be called
  /// from inside the client's events, and before Run.
  void Finish(int Status);
  bool Finished() const { return Status_.has_value(); }

  /// Runs the event loop until Finish, then destroys the client (closing its connection
  /// without events) and returns the status.
  int Run();

 private:
  std::unique_ptr<TICQClient> Client_;
  std::optional<int> Status_;
};

/// Writes Line and a line end to standard output and flushes it.
void PrintLine(std::string_view Line);
/// Writes Line and a line end to standard error.
void PrintError(std::string_view Line);

}  // namespace icq::cli
