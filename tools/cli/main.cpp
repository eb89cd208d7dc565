// caldrin-cli: registration and login from the command line.
#include "tools/cli/Options.h"

#include <cstdio>

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  auto parsed = icq::cli::ParseCommandLine(args, icq::cli::ProcessEnvironment);
  if (!parsed.Ok) {
    std::fprintf(stderr, "caldrin-cli: %s\n%s", parsed.Error.c_str(), icq::cli::UsageText().c_str());
    return 2;
  }
  return 0;
}
