// caldrin-cli login: signs on, reports every event of the client as a JSON line and runs
// the commands of standard input.
#pragma once

#include "tools/cli/Options.h"

#include <string>

namespace icq::cli {

/// Where the commands come from.
struct TLoginInput {
  /// Read from the event loop, without blocking it.
  int Fd = 0;
  /// Bytes already read after the password line.
  std::string Initial;
  /// The input is a terminal: /msg UIN TEXT and /quit are commands too.
  bool Terminal = false;
};

/// Logs in with the options' account, status, lists and automatic message, and Password.
/// Prints one JSON object per line on standard output for every event of the client; runs
/// the commands of Input (those given before the sign-on wait for it). Returns ExitFailure
/// when the connection is lost or refused; ExitDone after a quit command, after the end of
/// the input once signed on and the stored messages have come, or after SIGINT or SIGTERM,
/// once the connection is closed.
/// Runs the event loop of the QCoreApplication that must exist.
int RunLogin(const TOptions& Options, const std::string& Password, const TLoginInput& Input);

}  // namespace icq::cli
