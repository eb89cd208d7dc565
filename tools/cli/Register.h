// caldrin-cli register: a new account number from the server.
#pragma once

#include "tools/cli/Options.h"

#include <string>

namespace icq::cli {

/// Registers a new account protected by Password. Prints the granted number alone on a
/// line of standard output (ExitDone); a refusal (ExitRefused) or a failure (ExitFailure)
/// goes to standard error. Runs the event loop of the QCoreApplication that must exist.
int RunRegister(const TOptions& Options, const std::string& Password);

}  // namespace icq::cli
