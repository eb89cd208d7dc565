// caldrin-server: a local ICQ login and logged-in service for demos and system tests.
#include "tools/common/CommandLine.h"
#include "tools/common/SignalPipe.h"
#include "tools/server/AdminCommand.h"
#include "tools/server/Options.h"
#include "tools/server/Server.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

int main(int argc, char** argv) {
  using namespace icq::server;
  const TServerOptions options =
      ParseServerOptions(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
  if (!options.Ok) {
    std::fprintf(stderr, "caldrin-server: %s\n%s", options.Error.c_str(), ServerUsage().c_str());
    // Exit code 2 is a usage error, 0 is help or version, and 1 is a server that failed to start.
    return 2;
  }
  if (options.Help) {
    std::fputs(ServerUsage().c_str(), stdout);
    return 0;
  }
  if (options.Version) {
    std::printf("caldrin-server %s\n", icq::common::ProgramVersion());
    return 0;
  }
  // With SIGPIPE ignored, writing to a socket the peer has closed returns an error instead of
  // ending the process.
  std::signal(SIGPIPE, SIG_IGN);
  const std::string& db = options.Settings.Database;
  if (!options.Command.empty()) {
    std::string message;
    // The elements after the first go to RunSetInfo; the server is not started, and the command's
    // own code is the exit code.
    const int code = RunSetInfo(db, std::vector<std::string>(options.Command.begin() + 1, options.Command.end()),
                                message);
    if (code == AdminDone) {
      std::printf("%s\n", message.c_str());
    } else {
      std::fprintf(stderr, "caldrin-server: set-info: %s\n", message.c_str());
    }
    return code;
  }
  if (db != ":memory:") {
    std::error_code ignored;
    const auto folder = std::filesystem::path(db).parent_path();
    // Errors are ignored here; if the folder still does not exist, opening the database fails and
    // Start reports it.
    if (!folder.empty()) std::filesystem::create_directories(folder, ignored);
  }

  // The application object is made before the server, whose listeners and connections run on this
  // thread's event loop.
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("caldrin-server"));
  QCoreApplication::setApplicationVersion(QString::fromLatin1(icq::common::ProgramVersion()));
  TServer server(options.Settings);
  if (!server.Start()) {
    std::fprintf(stderr, "caldrin-server: %s\n", server.Error().c_str());
    return 1;
  }
  icq::common::TSignalPipe stopOnSignal({SIGINT, SIGTERM}, [](int Signal) {
    std::fprintf(stderr, "caldrin-server: stopping on signal %d\n", Signal);
    QCoreApplication::quit();
  });
  // Only the login address goes to stdout, flushed at once so a process reading the output gets it
  // immediately; everything else goes to stderr.
  std::printf("%s\n", server.LoginAddress().c_str());
  std::fflush(stdout);
  std::fprintf(stderr, "caldrin-server: login service on %s, logged-in service on port %u, accounts in %s\n",
               server.LoginAddress().c_str(), static_cast<unsigned>(server.SessionPort()), db.c_str());
  return QCoreApplication::exec();
}
