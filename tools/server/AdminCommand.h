// caldrin-server's admin command: setting an account's details from the command line.
#pragma once

#include "tools/server/Details.h"

#include <string>
#include <string_view>
#include <vector>

namespace icq::server {

/// Exit codes of the admin command.
inline constexpr int AdminDone = 0;
inline constexpr int AdminDatabaseFailed = 1;
inline constexpr int AdminBadArguments = 2;
inline constexpr int AdminNoAccount = 3;

/// Sets one field of Details from FIELD=VALUE's parts; VALUE is UTF-8 (or Windows-1252)
/// and is stored as Windows-1252. False with Error saying why when the field is unknown,
/// the value is not one the field takes, or it is longer than the field's limit.
bool SetInfoField(TUserDetails& Details, std::string_view Field, std::string_view Value, std::string& Error);

/// `set-info UIN FIELD=VALUE…` (Args: what follows "set-info") on the database at Path:
/// the fields are changed together, the others kept. Returns one of the exit codes above,
/// with Message saying what was done or what went wrong.
int RunSetInfo(const std::string& Path, const std::vector<std::string>& Args, std::string& Message);

/// The field names, for the usage text.
std::string SetInfoFields();

}  // namespace icq::server
