// caldrin-server's command line.
#pragma once

#include "tools/server/Server.h"

#include <string>
#include <vector>

namespace icq::server {

struct TServerOptions {
  bool Ok = false;
  bool Help = false;
  bool Version = false;
  std::string Error;
  TServerSettings Settings;
  /// An admin command instead of serving: "set-info" and its arguments.
  std::vector<std::string> Command;
};

/// Parses the arguments after the program name: --listen HOST:PORT, --db PATH,
/// --first-uin N, --offline-limit N, --allow-md5-login, the limits of ServerUsage(), --help,
/// --version; values as the next argument or after "=". Without --db the database lives at
/// DefaultDatabasePath(). Words after the options are an admin command (set-info UIN
/// FIELD=VALUE...).
TServerOptions ParseServerOptions(const std::vector<std::string>& Args);

/// The usage text, ending with a line end.
std::string ServerUsage();

}  // namespace icq::server
