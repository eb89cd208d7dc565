// caldrin-load: drives many clients against a caldrin-server and prints what it measured.
#include "tools/common/CommandLine.h"
#include "tools/load/Load.h"
#include "tools/load/LoadOptions.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  using namespace icq::load;
  // Skips the program name, guarding a start with argc 0, where argv has nothing to skip.
  const TLoadOptions options = ParseLoadOptions(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
  if (!options.Ok) {
    std::fprintf(stderr, "caldrin-load: %s\n%s", options.Error.c_str(), LoadUsage().c_str());
    return 2;
  }
  if (options.Help) {
    std::fputs(LoadUsage().c_str(), stdout);
    return 0;
  }
  if (options.Version) {
    std::printf("caldrin-load %s\n", icq::common::ProgramVersion());
    return 0;
  }
  // A write to a socket the server has closed would otherwise end the process by signal.
  std::signal(SIGPIPE, SIG_IGN);
  QCoreApplication app(argc, argv);
  TLoadRun run(options.Settings);
  // Quitting the loop makes exec return; the results are printed only after that.
  run.OnFinished = [] { QCoreApplication::quit(); };
  run.Start();
  QCoreApplication::exec();
  for (const TPhaseResult& phase : run.Results()) {
    // Phases padded after the deadline have no name and are skipped.
    if (!phase.Name.empty()) std::printf("%s\n", FormatPhase(phase, options.Settings.Json).c_str());
  }
  std::fflush(stdout);
  return run.AllDone() ? 0 : 1;
}
