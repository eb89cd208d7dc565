// caldrin-cli login: signs on and reports every event of the client as a JSON line.
#pragma once

#include "tools/cli/Options.h"

#include <string>

namespace icq::cli {

/// Logs in with the options' account, status and lists and Password. Prints one JSON
/// object per line on standard output for every event of the client. Returns ExitFailure
/// when the connection is lost or refused, ExitDone after SIGINT or SIGTERM once the
/// connection is closed. Runs the event loop of the QCoreApplication that must exist.
int RunLogin(const TOptions& Options, const std::string& Password);

}  // namespace icq::cli
