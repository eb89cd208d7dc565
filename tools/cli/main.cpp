// caldrin-cli: registration and login from the command line.
#include "tools/cli/Login.h"
#include "tools/cli/Options.h"
#include "tools/cli/Password.h"
#include "tools/cli/Register.h"
#include "tools/cli/Session.h"

#include <QCoreApplication>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv) {
  using namespace icq::cli;
  const std::vector<std::string> args(argv + 1, argv + argc);
  const TParseResult parsed = ParseCommandLine(args, ProcessEnvironment);
  if (!parsed.Ok) {
    std::fprintf(stderr, "caldrin-cli: %s\n%s", parsed.Error.c_str(), UsageText().c_str());
    return ExitUsage;
  }
  const TOptions& options = parsed.Options;
  if (options.Help) {
    std::fputs(UsageText().c_str(), stdout);
    return ExitDone;
  }

  const bool registering = options.Command == TCommand::Register;
  TPasswordResult password = ReadPassword(STDIN_FILENO, STDERR_FILENO, registering);
  if (password.Ok) password = PasswordToAnsi(std::move(password.Password));
  if (!password.Ok) {
    std::fprintf(stderr, "caldrin-cli: %s\n", password.Error.c_str());
    return ExitUsage;
  }

  QCoreApplication app(argc, argv);
  return registering ? RunRegister(options, password.Password) : RunLogin(options, password.Password);
}
