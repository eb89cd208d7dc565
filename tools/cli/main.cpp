// caldrin-cli: registration and login from the command line.
#include "tools/cli/Login.h"
#include "tools/cli/Options.h"
#include "tools/cli/Password.h"
#include "tools/cli/Register.h"
#include "tools/cli/Session.h"
#include "tools/common/CommandLine.h"
#include "tools/common/PasswordText.h"

#include <QCoreApplication>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv) {
  using namespace icq::cli;
  QCoreApplication::setApplicationName(QStringLiteral("caldrin-cli"));
  QCoreApplication::setApplicationVersion(QString::fromLatin1(icq::common::ProgramVersion()));
  // Skips the program name; with argc of 0 the vector is simply empty instead of starting past the
  // end.
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const TParseResult parsed = ParseCommandLine(args, ProcessEnvironment);
  if (!parsed.Ok) {
    // The usage text follows the reason, and wrong usage always ends with ExitUsage before any
    // password is read.
    std::fprintf(stderr, "caldrin-cli: %s\n%s", parsed.Error.c_str(), UsageText().c_str());
    return ExitUsage;
  }
  const TOptions& options = parsed.Options;
  // Help is checked before version, so giving both prints only the help.
  if (options.Help) {
    std::fputs(UsageText().c_str(), stdout);
    return ExitDone;
  }
  if (options.Version) {
    std::printf("caldrin-cli %s\n", icq::common::ProgramVersion());
    return ExitDone;
  }

  const bool registering = options.Command == TCommand::Register;
  const TPasswordResult typed = ReadPassword(STDIN_FILENO, STDERR_FILENO, registering);
  if (!typed.Ok) {
    std::fprintf(stderr, "caldrin-cli: %s\n", typed.Error.c_str());
    return ExitUsage;
  }
  // A character with no Windows-1252 form ends the run here with ExitUsage, before any connection
  // is made.
  const icq::common::TPasswordBytes password = icq::common::PasswordToAnsi(typed.Password);
  if (password.Problem != icq::common::TPasswordProblem::None) {
    std::fputs("caldrin-cli: the password holds a character that Windows-1252 cannot encode\n", stderr);
    return ExitUsage;
  }

  // The application object exists only from here on: every earlier return leaves without building
  // it.
  QCoreApplication app(argc, argv);
  if (registering) return RunRegister(options, password.Bytes);
  TLoginInput input;
  input.Fd = STDIN_FILENO;
  // Whatever ReadPassword returned as Rest becomes the start of the login's input on the same
  // descriptor.
  input.Initial = typed.Rest;
  input.Terminal = isatty(STDIN_FILENO) != 0;
  return RunLogin(options, password.Bytes, input);
}
